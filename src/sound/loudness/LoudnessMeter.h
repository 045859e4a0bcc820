#pragma once

#include "LoudnessCache.h"
#include "WorkerThread.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ThreadWake;

// Measures how loud songs sound with the SoundFont in use: the integrated loudness of EBU R128
// (libebur128) of the song rendered offline, on a synthesizer of its own made as the playing one
// is (its settings and effects, at kGain), through its musical end, at most its first
// kLongestMinutes, with its true peak in the same pass. The work runs on a thread of its own
// at a nice level (kNice) under the program's other threads, so the output never waits for it,
// yet it finishes on a machine that is never idle; it never touches the playing synthesizer.
//
// Results are kept in a LoudnessCache, so a song is measured once per SoundFont; its file is
// read when the thread starts, before it lowers its priority, and each measurement is appended
// to it as it is made. A cache that cannot be written is said once on stderr; measuring goes on
// without it. A song or SoundFont file that changes while it is measured is measured again.
class LoudnessMeter
{
public:
    // The synthesizer's gain while measuring: that of the default volume.
    static const float kGain;
    static constexpr int kLongestMinutes = 10;
    static constexpr int kNice = 10;

    // measured runs on the user-interface thread for each song asked for and measured (or
    // found in the cache) with the SoundFont still in use as it is handed over: the song's path
    // and its loudness and peak. A song that cannot be measured (it cannot be read, or the
    // SoundFont cannot be loaded) gets no answer. Made on the user-interface thread.
    using Measured = std::function<void(const QByteArray& songPath, const SongLevel& level)>;
    explicit LoudnessMeter(Measured measured, QString cacheFile = {});
    // Stops the thread: a measurement under way at its next block.
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // The SoundFont songs play with from now on (empty: none; songs asked for wait for one).
    // Measurements with the one before are dropped, the one under way too.
    void useSoundFont(const QByteArray& path);
    // Asks for a song's loudness: first, before every song asked for earlier (a song that plays
    // unmeasured), or in turn (one expected next).
    void request(const QByteArray& songPath, bool first);
    // What the cache knows of a song with the SoundFont in use, at once: none when it was not
    // measured, or the cache has not been read yet (or is in use that moment).
    std::optional<SongLevel> known(const QByteArray& songPath) const;

    // For tests and benchmarks: waits until every song asked for has been dealt with and its
    // answer handed over.
    void settle();

private:
    struct State;
    void handOver();

    Measured m_measured;
    std::unique_ptr<ThreadWake> m_wake;
    std::shared_ptr<State> m_state;
    WorkerThread m_worker;
};
