#pragma once

#include "OutputLimiter.h"
#include "SmfPrograms.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <fluidsynth.h>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AudioOutput;
class FluidSynthDevice;
class SampleReadAhead;
class SoundFontIndex;
class SoundFontLoader;
struct AheadSong;
class ThreadWake;
struct LoadedSynth;

// The one synthesizer of the process. Its SoundFont loads on a thread of its own from the
// start of the program (prepare); a song opened before it is there starts when it is. Its
// audio output runs only while a song plays (and for a short grace after, for release tails
// and for the next song of a chain), so a stopped program costs no processor time.
//
// Settings: the store's key Software\ZuvolaPlatform\Synth (SynthSettings).
class SynthEngine : public QObject
{
    Q_OBJECT
public:
    static SynthEngine& instance();

    // Starts loading the SoundFont of the settings, unless a synthesizer is there or coming.
    void prepare();
    // For a song being opened: throws EMCIDeviceError when the SoundFont cannot be had; starts
    // its load when none is there or coming.
    void requireSynth();
    // The synthesizer, or none while its SoundFont loads.
    fluid_synth_t* synth() const { return m_synth; }
    // Starts the audio output; throws EMCIDeviceError when there is none.
    void ensureOutput();
    bool outputRunning() const;

    // Guards the synth, every player on it and the playing list; the audio thread holds it
    // while it renders.
    std::mutex& mutex() { return m_mutex; }

    // Called with mutex() held.
    void addPlaying(FluidSynthDevice* device);
    void removePlaying(FluidSynthDevice* device);
    // Channels 0 to 15 as a new song expects them; releases of the last song ring on. The
    // synthesizer's channels have no program before this.
    static void resetSongChannels(fluid_synth_t* synth);
    // Takes a player out of use; it is freed later, never holding up a song change or the end.
    void retire(fluid_player_t* player);

    // User-interface thread.
    void addDevice(FluidSynthDevice* device);
    void removeDevice(FluidSynthDevice* device);
    // For a song opened (smf, the file's bytes; programs, those it chooses): the SoundFont it
    // plays with, as FluidSynth's id, with its samples read now (unless read ahead), so that
    // nothing is read from the disk while it plays. A SoundFont the program can take apart
    // gives each song one of its own, of only the presets and zones its notes reach; one that
    // is loaded whole holds the song's programs instead (holdPrograms), and the id is -1.
    // Those of the song before stay too.
    int holdSong(const QByteArray& smf, const std::vector<SmfProgram>& programs);
    // Whether the SoundFont holdSong gave is there still.
    bool holdsSong(int soundFontId) const;
    // With mutex() held, as a song starts: its own SoundFont becomes the one that program
    // changes find; the others stay hidden behind a bank offset.
    void showSong(int soundFontId);
    // For a SoundFont loaded whole: loads the samples of a song's programs now; those of the
    // song before stay loaded too.
    void holdPrograms(const std::vector<SmfProgram>& programs);
    // The song expected next: its own SoundFont, or the samples of its programs not held yet,
    // read meanwhile on a thread of their own, then held here too, one preset per turn of the
    // event loop (found among the samples read, each takes FluidSynth's lock for a moment
    // only). Let go of as what a song that did not come asked for is, or when the output goes
    // idle.
    void readAhead(const QByteArray& songPath);
    // For tests and benchmarks: waits for the reading ahead, and gives the programs it holds.
    std::vector<SmfProgram> settleReadAhead();
    std::vector<SmfProgram> heldPrograms() const;
    // Stop the output after the grace unless a song plays by then.
    void scheduleIdle();

    // Lets go of the synthesizer and the output: the next song reads the settings anew. Open
    // songs keep their place and get a player again when they play.
    void reload();

    // The sound the user chooses. Each choice that fails keeps the one before and says why
    // (done gets the message; an empty one on success); a success is stored in the settings.
    QByteArray soundFont() const { return m_soundFont; } // empty: the system's default
    void setSoundFont(const QByteArray& path, std::function<void(const QString& error)> done);
    QString audioDriver() const { return m_driverChoice; } // empty: automatic
    QString runningDriver() const;
    QString setAudioDriver(const QString& choice);
    // The output volume, 0.0 (silent) to 1.0 (the loudest the settings offer). Heard at once,
    // stored a moment after the last change.
    double volume() const { return m_volume; }
    void setVolume(double volume);
    static float gainFor(double volume);
    // One period of a synthesizer into a driver's buffers (FluidSynth's callback form): the
    // effects mixed into the dry output when the driver gives no buffers for them, and the
    // dry pair kept under full scale.
    static int mix(fluid_synth_t* synth, OutputLimiter& limiter, int len, int nfx, float* fx[],
                   int nout, float* out[]);

    static constexpr int kIdleGraceMs = 2000;

signals:
    void volumeChanged(double volume);

private:
    SynthEngine();
    ~SynthEngine() override;
    void readSettings();
    void saveVolume();
    void startLoad(const QByteArray& path);
    void loaded(LoadedSynth made);
    void install(LoadedSynth made);
    void dropSynth();
    void aheadRead(const QByteArray& soundFont, const std::vector<SmfProgram>& programs,
                   const AheadSong& ahead);
    struct SongFont
    {
        QByteArray song;                 // the file's bytes
        QByteArray name;                 // what FluidSynth loaded it by
        int id;                          // its SoundFont id
        std::vector<SmfProgram> presets; // to hold, as the SoundFont numbers them
        size_t held;                     // how many of them are held so far
        int asked;                       // the song that last asked for it
        bool ahead;                      // loaded for a song expected next, not come yet
        bool shown = false;              // a song has played with it
        std::chrono::steady_clock::time_point hiddenAt{};
    };
    SongFont* addSongFont(const QByteArray& smf, const QByteArray& name,
                          const std::vector<SmfProgram>& presets);
    void holdNext(SongFont& font);
    void unloadOldFonts();
    std::vector<SongFont>::iterator unloadSongFont(std::vector<SongFont>::iterator it);
    void holdOneAhead();
    void letGoOfReadAhead();
    bool holds(const SmfProgram& program) const;
    void songsEnded(); // user-interface thread, woken by the audio thread
    void outputGivenUp();
    void stopOutput();
    void reap();
    void afterRender(int frames); // with mutex() held, on the audio thread
    int render(int len, int nfx, float* fx[], int nout, float* out[]);

    std::mutex m_mutex;
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    int m_soundFontId = -1;
    QByteArray m_synthPath;       // the SoundFont of the synthesizer there
    QByteArray m_soundFont;       // as chosen; empty for the default
    QByteArray m_soundFontPath;   // the file loaded or loading
    QByteArray m_failedSoundFont; // a file whose load failed, not tried again
    QString m_failure;
    std::function<void(const QString&)> m_choiceDone; // a chosen SoundFont being loaded
    QString m_driverChoice;
    QByteArray m_audioFile;
    double m_volume = 0.7;
    bool m_settingsRead = false;
    std::unique_ptr<SoundFontLoader> m_loader;
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<SampleReadAhead> m_readAhead;
    OutputLimiter m_limiter; // the audio thread's, with mutex() held
    double m_rate = 44100;
    std::vector<FluidSynthDevice*> m_playing;
    std::vector<FluidSynthDevice*> m_devices;
    std::vector<fluid_player_t*> m_retired;
    struct Held
    {
        SmfProgram program; // as played: a program the SoundFont lacks is held as its stand-in
        int song;           // the song that last asked for it
        bool ahead;         // held for a song expected next, which has not asked for it yet
    };
    std::vector<Held> m_held;
    std::shared_ptr<const SoundFontIndex> m_index; // set: songs get SoundFonts of their own
    std::vector<SongFont> m_fonts;
    int m_shownFont = -1;
    QTimer m_unloadTimer;
    std::vector<SmfProgram> m_toHold; // read ahead, to be held here too
    QTimer m_holdTimer;
    int m_songs = 0;
    int m_loads = 0;
    int m_staleLoads = 0;       // loads started before a reload are let go of when they end
    bool m_loadPending = false; // a load of the settings as they are now is under way
    std::unique_ptr<ThreadWake> m_endWake;
    QTimer m_idleTimer;
    QTimer m_reapTimer;
    QTimer m_volumeSave;
};
