#pragma once

#include <QObject>
#include <QTimer>
#include <fluidsynth.h>
#include <memory>
#include <mutex>
#include <vector>

class FluidSynthDevice;
class ThreadWake;
class WavFileOutput;

// The one synthesizer of the process: its SoundFont is loaded once, and its audio output runs
// only while a song plays (and for a short grace after, for release tails and for the next
// song of a chain), so a stopped program costs no processor time.
//
// Its settings come from the store's key Software\ZuvolaPlatform\Synth: SoundFont (path),
// AudioDriver (a FluidSynth driver name, or "file") and AudioFile (the WAV for "file").
class SynthEngine : public QObject
{
    Q_OBJECT
public:
    static SynthEngine& instance();

    // Each throws EMCIDeviceError with a text for the user.
    void ensureSynth();
    void ensureOutput();

    // Guards the synth, every player on it and the playing list; the audio thread holds it
    // while it renders.
    std::mutex& mutex() { return m_mutex; }
    fluid_synth_t* synth() const { return m_synth; }

    // Called with mutex() held.
    void addPlaying(FluidSynthDevice* device);
    void removePlaying(FluidSynthDevice* device);

    // User-interface thread: the devices that may have a song end to hand over.
    void addDevice(FluidSynthDevice* device);
    void removeDevice(FluidSynthDevice* device);

    // User-interface thread: stop the output after the grace unless a song plays by then.
    void scheduleIdle();
    bool outputRunning() const { return m_driver || m_fileRunning; }

    // Stops the output and drops the synth, so that the next song reads the settings anew.
    void reload();

    // The output volume, 0.0 (silent) to 1.0 (the loudest the settings offer). Heard at once.
    double volume() const { return m_volume; }
    void setVolume(double volume);

signals:
    void volumeChanged(double volume);

public:
    static constexpr int kIdleGraceMs = 2000;

private:
    SynthEngine();
    ~SynthEngine() override;
    void songsEnded(); // user-interface thread, woken by the audio thread
    void stopOutput();
    void destroySynth();
    void afterRender(); // with mutex() held, on the audio thread
    static int renderCallback(void* data, int len, int nfx, float* fx[], int nout, float* out[]);

    std::mutex m_mutex;
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    fluid_audio_driver_t* m_driver = nullptr;
    std::unique_ptr<WavFileOutput> m_file;
    bool m_fileRunning = false;
    double m_volume = 1.0;
    QString m_driverName;
    QByteArray m_audioFile;
    std::vector<FluidSynthDevice*> m_playing;
    std::vector<FluidSynthDevice*> m_devices;
    std::unique_ptr<ThreadWake> m_endWake;
    QTimer m_idleTimer;
};
