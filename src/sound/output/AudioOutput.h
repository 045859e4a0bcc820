#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <fluidsynth.h>
#include <functional>
#include <memory>
#include <sys/types.h>

class WavFileOutput;

// The synthesizer's way out: a FluidSynth audio driver to the desktop's sound server, or the
// "file" driver (a WAV written in real time, for tests).
//
// With no driver chosen, pulseaudio comes first (PulseAudio, and PipeWire's PulseAudio
// service), then alsa, then the others this FluidSynth offers; the one that started is tried
// first for the rest of the run. While songs play the output is watched: a driver that stops
// taking audio (the sound server went away) is noticed within a second and made again after a
// growing wait, and the song goes on where it stopped. After 30 s without an output it gives
// up and says so once.
class AudioOutput : public QObject
{
public:
    // Renders len frames into the driver's buffers (FluidSynth's callback form); any thread.
    using Render = std::function<int(int len, int nfx, float* fx[], int nout, float* out[])>;

    explicit AudioOutput(Render render, QObject* parent = nullptr);
    ~AudioOutput() override;

    // The drivers of this FluidSynth that can play the program's songs to a sound device, in
    // the automatic order.
    static QStringList availableDrivers();

    // Starts the output unless it runs: the chosen driver ("" for the automatic choice).
    // Throws EMCIDeviceError (no audio output) when none starts.
    void start(fluid_settings_t* settings, const QString& choice, const QByteArray& audioFile);
    void stop();
    bool running() const { return m_driver || m_fileRunning; }
    // The driver that runs, or ran last.
    QString driver() const { return m_running; }

    // Watched while songs play; a stopped program watches nothing.
    void setWatched(bool watched);

    // At the process's end: a sound server's driver can take a second or more to let go of
    // (its thread waits in the server until it takes more audio), so it is let go of on a
    // thread of its own and the end does not wait for it. The output stays, silent, for the
    // driver's last callbacks; a render under way is waited for, so that once this returns
    // nothing the render reads is touched again.
    static void letGoAtExit(std::unique_ptr<AudioOutput> output);
    std::function<void()> GivenUp; // no output for 30 s while songs were to play
    // The message for an output that cannot start or was given up.
    QString failureText() const;

    static constexpr int kLostAfterMs = 1000;
    static constexpr int kGiveUpAfterMs = 30000;

    // How much sound the output keeps ahead of what is heard. FluidSynth's drivers ask for a
    // few milliseconds (PulseAudio: one 64-frame period), on which the server runs dry,
    // dropping sound, whenever the machine is busy. A background player needs far more: songs
    // follow each other on the audio thread, so the gap between them does not depend on it,
    // and a stop or a new volume is still heard within a quarter of a second (bench_dropouts,
    // docs/BENCHMARKS.md). PulseAudio (and PipeWire's PulseAudio service) is asked through
    // libpulse's PULSE_LATENCY_MSEC, unless the user set it; ALSA through the driver's periods.
    // Sets the environment: call it before any thread starts.
    static void prepareEnvironment();
    static constexpr int kLatencyMs = 150;
    static constexpr int kAlsaPeriodFrames = 512;

    // The local socket a PulseAudio client would try first (PipeWire's PulseAudio service
    // listens there too), from PULSE_SERVER, PULSE_RUNTIME_PATH or XDG_RUNTIME_DIR; empty when
    // the server is elsewhere (another machine) or cannot be told.
    static QByteArray pulseSocket(const QByteArray& pulseServer, const QByteArray& runtimePath,
                                  const QByteArray& xdgRuntimeDir);

private:
    static int callback(void* data, int len, int nfx, float* fx[], int nout, float* out[]);
    bool startDriver(const QString& name);
    QStringList candidates() const;
    void check();
    // Asks for real-time scheduling for the threads that carry the sound, once they run.
    void liftAudioThreads();
    void lost();
    void retry();
    void probe();

    Render m_render;
    fluid_settings_t* m_settings = nullptr;
    QString m_choice;
    QByteArray m_audioFile;
    QString m_running;
    QString m_worked; // the automatic choice that started, tried first from then on
    fluid_audio_driver_t* m_driver = nullptr;
    std::unique_ptr<WavFileOutput> m_file;
    QByteArray m_filePath;
    bool m_fileRunning = false;

    // The audio thread's progress, read by the watch on the user-interface thread.
    std::atomic<quint64> m_renders = 0;
    std::atomic<bool> m_rendering = false;
    std::atomic<bool> m_silent = false;   // let go of at the end: renders nothing more
    std::atomic<int> m_inRender = 0;      // callbacks under way
    std::atomic<int> m_lostDrivers = 0;   // lost drivers still being let go of
    std::atomic<pid_t> m_audioThread = 0; // the driver's thread, by its kernel id
    bool m_lifted = false;                // its real-time scheduling asked for
    quint64 m_seenRenders = 0;
    QElapsedTimer m_sinceProgress;
    bool m_watched = false;
    QTimer m_watch;
    QTimer m_retry;
    QTimer m_probe; // while lost: a sound server that is back is tried at once
    QByteArray m_socket;
    bool m_socketListened = false;
    QElapsedTimer m_lostFor;
    int m_waitMs = 0;
};
