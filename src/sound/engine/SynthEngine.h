#pragma once

#include "GainStages.h"
#include "InheritingMutex.h"
#include "LoopPasses.h"
#include "PlayerClock.h"
#include "Preset.h"
#include "VoiceLevels.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <fluidsynth.h>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AudioOutput;
class FluidSynthDevice;
class LoudnessEstimate;
class LoudnessMeter;
struct SongLevel;
class MidiDevice;
class SongSounds;
class SoundFontLoader;
class SynthSong;
class ThreadWake;
struct LoadedSynth;

// The one synthesizer of the process and the songs that play on it.
//
// Its SoundFont loads on a thread of its own from the start of the program (prepare); a song
// opened before it is there starts when it is. Each song plays with the sounds SongSounds
// holds for it. The audio output runs only while a song plays (and for a short grace after,
// for release tails and for the next song of a chain), so a stopped program costs no
// processor time. The audio thread renders under mutex(), block by block; when the song that
// plays runs out, it starts the song cued to follow (cue) in the next block, and the
// user-interface thread hears of the change afterwards.
//
// Files: SynthEngine.cpp plays songs and hands one to the next; SynthEngine.settings.cpp
// keeps the sound the user chose (SoundFont, output, volume, how loops play) and makes the
// synthesizer anew; SynthEngine.loudness.cpp evens out the songs' loudness;
// SynthEngine.gone.cpp puts the system's SoundFont in place of one that disappears.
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
    // The synthesizer and its settings, or none while its SoundFont loads.
    fluid_synth_t* synth() const { return m_synth; }
    // What songs' players run on, there with the synthesizer (PlayerClock).
    fluid_synth_t* playerClock() const { return m_clock ? m_clock->synth() : nullptr; }
    fluid_settings_t* fluidSettings() const { return m_settings; }
    // Starts the audio output; throws EMCIDeviceError when there is none.
    void ensureOutput();
    bool outputRunning() const;
    QString runningDriver() const;

    // Guards the synth, every player on it and the playing list; the audio thread holds it
    // while it renders.
    InheritingMutex& mutex() { return m_mutex; }

    // The songs there are (user-interface thread), and those playing (with mutex() held).
    void addSong(SynthSong* song);
    void removeSong(SynthSong* song);
    void addPlaying(SynthSong* song, const QByteArray& songPath);
    void removePlaying(SynthSong* song);
    // Takes a player out of use; it is freed later, never holding up a song change or the end.
    void retire(fluid_player_t* player);
    // Stop the output after the grace unless a song plays by then.
    void scheduleIdle();

    // What a song plays with (SongSounds): held when it is opened (smf, the file's bytes),
    // shown with mutex() held as it starts; the one expected next read ahead and cued.
    int holdSong(const QByteArray& smf);
    bool holdsSong(int key) const;
    void showSong(int key);
    void readAhead(const QByteArray& songPath);

    // The song expected next, opened and held once its sounds are read ahead, so that the audio
    // thread starts it in the block after the one in which the song that plays runs out: the
    // gap between two songs does not depend on the output's buffer. The media player takes it
    // when it opens that song (takeCue), already playing or not yet started; any other song
    // that starts, and every stop, lets go of it (dropCue). None while nothing plays.
    std::unique_ptr<MidiDevice> takeCue(const QByteArray& songPath);
    void dropCue();
    // The cue has been taken by the media player, and played: what opening the song would have
    // done is done now (started: by the audio thread already); gives what is held for it.
    int cueTaken(const QByteArray& songPath, const QByteArray& smf, bool started);
    // Wakes the user-interface thread to deliver ends marked before anyone listened.
    void wakeForEnds();
    // A song being opened: its loudness is asked for, before any other, unless it is known.
    void songOpened(const QByteArray& songPath);
    // A song about to start, before mutex() is taken: true when it may start now, its level
    // known (measured, or estimated from its first seconds within kShortLevelWait). Else its
    // start waits for the estimate, without holding up this thread: the song is told
    // (SynthSong::levelKnown) when the estimate comes, or after kLongestLevelWait, when it
    // starts at the typical song's gain.
    bool levelReadyFor(SynthSong* song, const QByteArray& songPath);
    static constexpr std::chrono::milliseconds kShortLevelWait{40};
    static constexpr std::chrono::milliseconds kLongestLevelWait{600};
    // For tests and benchmarks.
    std::vector<Preset> settleReadAhead();
    std::vector<Preset> heldPresets() const;

    // Lets go of the synthesizer and the output: the next song reads the settings anew. Open
    // songs keep their place and get a player again when they play.
    void reload();

    // The sound the user chooses. Each choice that fails keeps the one before and says why
    // (done gets the message; an empty one on success); a success is stored in the settings.
    QByteArray soundFont() const { return m_soundFont; } // empty: the system's default
    // The system's SoundFont while it stands in for the chosen one, which is gone; else empty.
    QByteArray standIn() const { return m_standIn; }
    // For a song whose sounds could not be held: when the SoundFont in use is gone, the
    // system's is loaded in its place (true: the song waits for it) or, with none, throws
    // EMCIDeviceError naming the one gone. False: the song is at fault (SynthEngine.gone.cpp).
    bool replaceGoneSoundFont();
    void setSoundFont(const QByteArray& path, std::function<void(const QString& error)> done);
    QString audioDriver() const { return m_driverChoice; } // empty: automatic
    QString setAudioDriver(const QString& choice);
    // The output volume, 0.0 (silent) to 1.0 (the loudest the settings offer). Heard at once,
    // stored a moment after the last change.
    double volume() const { return m_volume; }
    void setVolume(double volume);
    // The gain a volume gives the output (0.9 x volume²); the synthesizer renders at the
    // default volume's (kSynthGain), and GainStages takes it to the volume's.
    static float gainFor(double volume);
    static const float kSynthGain;
    // The output's gain as the volume sets it now, synthesizer and stage together.
    float volumeGain();

    // How a song with a loop plays (LoopPasses.h). Read by songs on the audio thread, with
    // mutex() held, as each pass ends.
    using LoopPlay = ::LoopPlay;
    LoopPlay loopPlay() const { return m_loopPlay; }
    // How long a song (a file loadStandardMidiFile accepted) is heard: its intro, passes and
    // fade when it has a loop; 0 when that loops until stopped.
    qint64 heardLengthUs(const QByteArray& smf);
    // The passes and the fade's seconds chosen; each stored when set, false when it could
    // not be. Applied from the next pass.
    int loopPasses();
    int fadeSeconds();
    bool setLoopPasses(int passes);
    bool setFadeSeconds(int seconds);
    void setLoopUntilStopped(bool untilStopped);
    // A fading song's gain for the output from the next block on, 1.0 to 0.0, reached in a
    // ramp over the block (audio thread, mutex() held); resetFade goes back to full at once.
    void fadeTo(float gain) { m_gains.fadeTo(gain); }
    void resetFade() { m_gains.resetFade(); }
    double sampleRate() const { return m_rate; }

    // Every song brought to kLoudnessTarget (LoudnessMeter, a gain of its own before the
    // limiter) or all at the same gain. A song that starts before it is measured starts at the
    // gain its first seconds give (LoudnessEstimate, waited for: levelReadyFor) and glides to
    // its own once measured (VoiceLevels): its only change while it plays. Stored when set;
    // false when it could not be.
    static const double kLoudnessTarget;
    bool evenLoudness();
    bool setEvenLoudness(bool on);
    // For tests and benchmarks: waits for the measurements (and the estimates) asked for, or
    // for the estimates only; the gain that evens out the song that plays now.
    void settleLoudness();
    void settleEstimates();
    float songGain();

    static constexpr int kIdleGraceMs = 2000;

signals:
    void volumeChanged(double volume);
    // The SoundFont in use or chosen is gone and the system's stands in: told once per file.
    void soundFontGone(const QString& message);
    // The volume, stored a moment after it changed, could not be.
    void volumeNotSaved();

private:
    SynthEngine();
    ~SynthEngine() override;

    // Playing (SynthEngine.cpp).
    int render(int len, int nfx, float* fx[], int nout, float* out[]); // audio thread
    void afterBlock(int frames);                                       // audio thread, mutex() held
    // Every song's player tells each event it has played here (audio thread, mutex() held):
    // the voices a note starts take the song's level before they sound.
    void eventPlayed(fluid_midi_event_t* event);
    void tryCue();
    void songsEnded(); // woken by the audio thread
    void outputGivenUp();
    void stopOutput();
    void reap();
    void goIdle();

    // The sound chosen (SynthEngine.settings.cpp).
    void readSettings();
    void saveVolume();
    void startLoad(const QByteArray& path);
    void loaded(LoadedSynth made);
    void install(LoadedSynth made);
    void letGoOfSynth();
    QByteArray soundFontToLoad(); // the chosen one, or the system's in place of one gone
    void tellGone(const QByteArray& path);

    static float volumeStage(double volume); // GainStages' volume, against kSynthGain

    // Evening out (SynthEngine.loudness.cpp).
    LoudnessMeter* meter();
    // Takes a song's gain from the cache, or asks for it to be measured (first: before others).
    void askLevel(const QByteArray& songPath, bool first);
    void measured(const QByteArray& songPath, const SongLevel& level);
    void estimated(const QByteArray& songPath, const SongLevel& level);
    void useSoundFontForLevels();
    void levelWaitOver(); // the song that waited for its level starts
    // Its measured gain, else its estimate's, else the typical song's.
    float levelOf(const QByteArray& songPath) const;

    InheritingMutex m_mutex; // the audio thread waits for it: its holder takes on its priority
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    std::unique_ptr<PlayerClock> m_clock; // rendered in step with m_synth, after it
    double m_rate = 44100;
    int m_blockFrames = 64;              // the synthesizer's block
    GainStages m_gains;                  // with mutex() held
    VoiceLevels m_voiceLevels;           // with mutex() held
    LoopPlay m_loopPlay{2, 5000, false}; // with mutex() held
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<SongSounds> m_sounds;
    std::vector<SynthSong*> m_songs;
    std::vector<SynthSong*> m_playing;
    std::vector<fluid_player_t*> m_retired;
    // The cue: the song, made on the user-interface thread; the audio thread's view of it until
    // it starts it (with mutex() held), with what it shows and the level it plays at.
    QByteArray m_expectedNext; // as the window last said, cued once there is a synthesizer
    std::unique_ptr<FluidSynthDevice> m_cue;
    QByteArray m_cuePath;
    QByteArray m_cueSmf;
    SynthSong* m_cueArmed = nullptr;
    std::vector<std::pair<int, int>> m_cueShowing; // SoundFont ids and their bank offsets
    float m_cueLevel = 1.0f;                       // with mutex() held
    friend class FluidSynthDevice;                 // whose players tell eventPlayed
    std::unique_ptr<ThreadWake> m_endWake;
    QTimer m_idleTimer;
    QTimer m_reapTimer;

    QByteArray m_soundFont; // as chosen; empty for the default
    QByteArray m_standIn;   // the system's, while the chosen one is gone
    QSet<QByteArray> m_goneTold;
    QByteArray m_failedSoundFont; // a file whose load failed, not tried again
    QString m_failure;
    std::function<void(const QString&)> m_choiceDone; // a chosen SoundFont being loaded
    QString m_driverChoice;
    QByteArray m_audioFile;
    double m_volume = 0.7;
    bool m_settingsRead = false;
    bool m_evenLoudness = true;
    std::unique_ptr<LoudnessMeter> m_meter;
    std::unique_ptr<LoudnessEstimate> m_estimate;
    QByteArray m_soundFontInUse;          // the file the synthesizer was made of
    QHash<QByteArray, float> m_levels;    // songs' gains with it, by path
    QHash<QByteArray, float> m_estimates; // from their first seconds
    QByteArray m_levelSong;               // the song whose level is in m_gains
    QByteArray m_lastOpened;              // measured first once a SoundFont is there
    SynthSong* m_levelWaiter = nullptr;   // a start waiting for the estimate of...
    QByteArray m_levelWaitPath;           // ...this song,
    QTimer m_levelWaitTimer;              // at most this long;
    QByteArray m_levelWaitedOut;          // one that waited in vain starts without
    QTimer m_volumeSave;
    std::unique_ptr<SoundFontLoader> m_loader;
    int m_loads = 0;
    int m_staleLoads = 0;       // loads started before a reload are let go of when they end
    bool m_loadPending = false; // a load of the settings as they are now is under way
};
