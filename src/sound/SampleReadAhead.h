#pragma once

#include "SmfPrograms.h"
#include "SoundFontSubset.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <vector>

class ThreadWake;

// A song's own SoundFont read ahead: the song's bytes, the SoundFont's name and its presets.
struct AheadSong
{
    QByteArray song;
    QByteArray name;
    std::vector<SmfProgram> presets;
};

// Reads the samples of the song expected next while the one before plays (its programs, or its
// own SoundFont: SynthEngine::holdSong), on a synthesizer of its own that never sounds. FluidSynth
// shares the samples it has read among the synthesizers of the process, so when the next song holds
// its programs on the playing synthesizer they are found there: the reading is out of the gap
// between the songs. Reading them on the playing synthesizer instead would hold its lock against
// the notes of the song that plays, as long as the reading takes; once they are read, holding them
// there too is quick.
class SampleReadAhead
{
public:
    // ready runs on the user-interface thread when a reading is done and no other is asked
    // for, with the SoundFont and the programs held (and the song's own SoundFont, for a
    // requestSong). Made on the user-interface thread.
    using Ready = std::function<void(const QByteArray& soundFont,
                                     const std::vector<SmfProgram>& held, const AheadSong& song)>;
    explicit SampleReadAhead(Ready ready = {});
    // Does not wait for a reading under way: the thread lets go of what it holds by itself.
    ~SampleReadAhead();
    SampleReadAhead(const SampleReadAhead&) = delete;
    SampleReadAhead& operator=(const SampleReadAhead&) = delete;

    // Holds the programs that the song at songPath chooses, except those in alreadyHeld, of
    // the SoundFont at soundFont, instead of what was held before; the work is done on the
    // thread.
    void request(const QByteArray& soundFont, const QByteArray& songPath,
                 std::vector<SmfProgram> alreadyHeld);
    // Makes the song at songPath a SoundFont of its own of the one index was read from
    // (SoundFontIndex::subset) and holds its presets, instead of what was held before; nothing
    // when its bytes are among songsThere (they have theirs already). For a synthesizer of
    // sampleRate.
    void requestSong(std::shared_ptr<const SoundFontIndex> index, double sampleRate,
                     const QByteArray& songPath, std::vector<QByteArray> songsThere);
    // Lets go of every sample and of the silent synthesizer.
    void release();

    // For tests and benchmarks: waits until every request so far has been carried out, and
    // gives the programs held then.
    std::vector<SmfProgram> settle();

private:
    struct State;
    void handOver();

    Ready m_ready;
    std::unique_ptr<ThreadWake> m_wake;
    std::shared_ptr<State> m_state;
};
