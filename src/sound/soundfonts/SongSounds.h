#pragma once

#include "InheritingMutex.h"
#include "Preset.h"
#include "SampleReadAhead.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <fluidsynth.h>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct LoadedSynth;

// The SoundFont each song plays with, and what is held for it, on the playing synthesizer.
//
// Every song's presets and notes are found by playing it silently (songReach). A SoundFont the
// program can take apart gives each song one of its own, of only those presets and the zones
// its notes reach, loaded hidden behind a bank offset and shown when the song starts; any other
// (an .sf3) is loaded whole and the song's presets are held in it. Either way the samples are
// read when the song is opened (or while the song before plays, readAhead), never by the audio
// thread. Those of the song opened last and of the one before stay; older ones go, a SoundFont
// a song played only once its releases have rung out.
//
// User-interface thread; the synthesizer's own lock is taken where a SoundFont is loaded.
class SongSounds : public QObject
{
public:
    // synthMutex: held by the audio thread while it renders.
    explicit SongSounds(InheritingMutex& synthMutex);
    ~SongSounds() override;

    // The synthesizer songs play on now, or none.
    void use(fluid_synth_t* synth, const LoadedSynth& made);
    void clear();

    // For a song opened (its file's bytes): finds what it plays and holds it; gives a key for
    // show(), or -1 when there is no synthesizer or nothing could be held.
    int hold(const QByteArray& smf);
    // Whether what hold() gave that key for is held still.
    bool holds(int key) const;
    // With the synthesizer's lock held, as the song starts: its SoundFont is the one program
    // changes find.
    void show(int key);
    // What show(key) would do, for the audio thread to do it: each song SoundFont's id and the
    // bank offset it gets.
    std::vector<std::pair<int, int>> showing(int key) const;
    // When everything the song (its file's bytes) plays with is held, read ahead or opened:
    // the key hold() would give; -1 otherwise. Counts as no song opened.
    int heldWhole(const QByteArray& smf) const;

    // The song expected next, read meanwhile on a thread of its own (SampleReadAhead), then
    // held here too, one preset per turn of the event loop (its samples found read, each takes
    // FluidSynth's lock for a moment only). Let go of at the change after the one it was
    // guessed for, or by letGoOfReadAhead.
    void readAhead(const QByteArray& songPath);
    void letGoOfReadAhead();
    // Told when what was read ahead is all held.
    std::function<void()> AheadHeld;

    // For tests and benchmarks: waits for the reading ahead and gives the presets it holds;
    // the presets held on the playing synthesizer.
    std::vector<Preset> settleReadAhead();
    std::vector<Preset> held() const;

private:
    struct SongFont
    {
        int key;
        QByteArray song;             // the file's bytes
        QByteArray name;             // its own SoundFont's name; empty: the SoundFont loaded whole
        int id;                      // FluidSynth's id of the SoundFont it plays with
        std::vector<Preset> presets; // to hold, as that SoundFont numbers them
        size_t held = 0;             // how many of them are held so far
        int asked = 0;               // the song that last asked for it
        bool ahead = false;          // read ahead for a song expected next, not come yet
        bool shown = false;          // a song has played with it
        std::chrono::steady_clock::time_point hiddenAt{};
    };
    SongFont* add(const QByteArray& smf, const QByteArray& name,
                  const std::vector<Preset>& presets);
    std::vector<Preset> withChannelStarts(std::vector<Preset> presets) const;
    void holdNext(SongFont& font);
    void holdOneAhead();
    void aheadRead(const QByteArray& soundFont, const AheadSong& ahead);
    void unloadOld();
    std::vector<SongFont>::iterator unload(std::vector<SongFont>::iterator it);

    InheritingMutex& m_synthMutex;
    fluid_synth_t* m_synth = nullptr;
    SoundFontInUse m_soundFont;
    int m_wholeId = -1; // the SoundFont loaded whole, when songs do not get their own
    std::vector<SongFont> m_fonts;
    int m_keys = 0;
    int m_songs = 0;
    int m_shown = -1; // the key shown
    bool m_aheadWanted = false;
    SampleReadAhead m_readAhead;
    QTimer m_holdTimer;
    QTimer m_unloadTimer;
};
