#pragma once

#include "LoudnessCache.h"
#include "SongLoudness.h"
#include "WorkerThread.h"

#include <QByteArray>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ThreadWake;

// A quick estimate of how loud a song is, for a song that starts before LoudnessMeter has
// measured it: its first kSeconds rendered at once on a synthesizer of its own, made as the
// meter's is, and measured as the meter measures (loudness and true peak). It runs on a thread
// of its own at the program's priority: at the meter's nice level a busy machine would make it
// late for the song it is for. The synthesizer is made as the SoundFont is chosen, so an
// estimate costs only its rendering.
class LoudnessEstimate
{
public:
    // What is rendered: the song's first seconds, excerpts spread over the rest and more where
    // its notes are loudest (bench_loudness_start estimate).
    static constexpr double kSeconds = 2;
    static constexpr SongExcerpts kExcerpts{6, 1.0, 0.5, 4};

    // estimated runs on the user-interface thread for each song estimated with the SoundFont
    // still in use: the song's path and the level of its first seconds. A song that cannot be
    // rendered gets no answer. Made on the user-interface thread.
    using Estimated = std::function<void(const QByteArray& songPath, const SongLevel& level)>;
    explicit LoudnessEstimate(Estimated estimated);
    // Stops the thread: an estimate under way at its next block.
    ~LoudnessEstimate();
    LoudnessEstimate(const LoudnessEstimate&) = delete;
    LoudnessEstimate& operator=(const LoudnessEstimate&) = delete;

    // The SoundFont songs play with from now on; its synthesizer is made now. Estimates made
    // with the one before are dropped.
    void useSoundFont(const QByteArray& path);
    // Asks for a song's estimate, before every one asked for earlier.
    void request(const QByteArray& songPath);
    // The song's estimate, waiting at most `most` for it: none when it was not asked for, could
    // not be made, or is not made by then.
    std::optional<SongLevel> await(const QByteArray& songPath, std::chrono::milliseconds most);
    // True while the song's estimate, asked for, is still to be made.
    bool pending(const QByteArray& songPath) const;

    // For tests and benchmarks: waits until every song asked for has been estimated and its
    // answer handed over.
    void settle();

private:
    struct State;
    void handOver();

    Estimated m_estimated;
    std::unique_ptr<ThreadWake> m_wake;
    std::shared_ptr<State> m_state;
    WorkerThread m_worker;
};
