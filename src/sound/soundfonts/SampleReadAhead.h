#pragma once

#include "Preset.h"
#include "SoundFontIndex.h"
#include "WorkerThread.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <vector>

class ThreadWake;

// The SoundFont songs play with, as much of it as finding and holding a song's presets needs:
// the file, its index when each song gets a SoundFont of its own made of it (none: the file is
// loaded whole), every preset it has, and the synthesizer's sample rate.
struct SoundFontInUse
{
    QByteArray path;
    std::shared_ptr<const SoundFontIndex> index;
    std::vector<Preset> presets;
    double sampleRate = 44100;
};

// A song read ahead: its bytes, its own SoundFont's name (none for a SoundFont loaded whole)
// and the presets held for it.
struct AheadSong
{
    QByteArray song;
    QByteArray name;
    std::vector<Preset> presets;
};

// Reads the samples of the song expected next while the one before plays, on a synthesizer of
// its own that never sounds: the song's presets are found (songReach), its own SoundFont made
// and loaded there, or its presets held in the file loaded whole, and so their samples read.
// FluidSynth shares the samples it has read among the synthesizers of the process, so when the
// playing synthesizer holds the same presets of the same SoundFont they are found there: the
// reading is out of the gap between the songs. Reading them on the playing synthesizer
// instead would hold its lock against the notes of the song that plays, as long as the
// reading takes; once they are read, holding them there too is quick.
class SampleReadAhead
{
public:
    // ready runs on the user-interface thread when a reading is done and no other is asked
    // for, with the SoundFont's path and the song read (empty when there was none to read).
    // Made on the user-interface thread.
    using Ready = std::function<void(const QByteArray& soundFont, const AheadSong& song)>;
    explicit SampleReadAhead(Ready ready = {});
    // Stops the thread: a reading under way at its next preset.
    ~SampleReadAhead();
    SampleReadAhead(const SampleReadAhead&) = delete;
    SampleReadAhead& operator=(const SampleReadAhead&) = delete;

    // Reads the song at songPath for the SoundFont in use, instead of what was read before;
    // nothing when its bytes are among songsThere (the playing synthesizer has them). The
    // work is done on the thread.
    void request(const SoundFontInUse& soundFont, const QByteArray& songPath,
                 std::vector<QByteArray> songsThere);
    // Lets go of every sample and of the silent synthesizer.
    void release();

    // For tests and benchmarks: waits until every request so far has been carried out, and
    // gives the presets held then.
    std::vector<Preset> settle();

private:
    struct State;
    void handOver();

    Ready m_ready;
    std::unique_ptr<ThreadWake> m_wake;
    std::shared_ptr<State> m_state;
    WorkerThread m_worker;
};
