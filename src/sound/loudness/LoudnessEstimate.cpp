/*
 * Estimates songs one at a time on a worker thread, the latest request first, over state shared
 * under one mutex. useSoundFont() and request() change that state and wake run(), which makes its
 * synthesizer anew before it takes a song and renders with the lock released. A result goes to
 * done, where await() looks, and a successful one also to answers, which handOver() passes to the
 * callback. A new SoundFont raises turn, which stops the estimate under way and discards its
 * result.
 */
#include "LoudnessEstimate.h"

#include "LoudnessMeter.h"
#include "SongFile.h"
#include "SongLoudness.h"
#include "SoundFontLoader.h"
#include "ThreadWake.h"
#include "Unshared.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kMostWaiting = 4; // only the songs about to start matter
constexpr size_t kKept = 8;        // estimates kept for await()

// A failed estimate is kept too, with no level: await() then returns at once, and request() does
// not try the song again while the entry lasts.
struct Done
{
    QByteArray song;
    std::optional<SongLevel> level;
};

} // namespace

struct LoudnessEstimate::State
{
    std::mutex mutex;
    std::condition_variable changed;
    QByteArray soundFont;
    // Atomic because the cancel check in estimate() reads it without the mutex.
    std::atomic<int> turn = 0; // of the SoundFont
    QByteArray madeOf;         // the SoundFont the thread's synthesizer was made of
    std::deque<QByteArray> waiting;
    QByteArray estimating;
    std::deque<Done> done; // with the SoundFont in use, newest last
    std::vector<std::pair<QByteArray, SongLevel>> answers;
    std::atomic<bool> quit = false;
    const ThreadWake* wake = nullptr; // none once the owner is gone

    void run();
    std::optional<SongLevel> estimate(const QByteArray& song, int soundFontTurn,
                                      const LoadedSynth& made);
    bool pending(const QByteArray& song) const
    {
        return song == estimating ||
               std::find(waiting.begin(), waiting.end(), song) != waiting.end();
    }
    // The mutex must be held for as long as the returned pointer is used: run() and useSoundFont()
    // remove entries.
    const Done* find(const QByteArray& song) const
    {
        const auto it =
            std::find_if(done.rbegin(), done.rend(), [&](const Done& d) { return d.song == song; });
        return it == done.rend() ? nullptr : &*it;
    }
};

void LoudnessEstimate::State::run()
{
    LoadedSynth made;
    std::unique_lock lock(mutex);
    for (;;) {
        changed.notify_all(); // await() and settle() look at what the turn before left
        changed.wait(lock, [&] {
            return quit || (!soundFont.isEmpty() && (madeOf != soundFont || !waiting.empty()));
        });
        if (quit)
            break;
        if (madeOf != soundFont) {
            // A copy, since soundFont may change while the lock is released; the next pass
            // compares again. madeOf is set even when no synthesizer came of it, or the loop would
            // retry without end.
            const QByteArray font = soundFont;
            lock.unlock();
            made.free();
            made = SoundFontLoader::make(font, LoudnessMeter::kGain);
            lock.lock();
            madeOf = font;
            continue;
        }
        const QByteArray song = waiting.front();
        waiting.pop_front();
        estimating = song;
        const int soundFontTurn = turn;
        lock.unlock();

        const std::optional<SongLevel> level = estimate(song, soundFontTurn, made);

        lock.lock();
        estimating.clear();
        // The song is not queued again here.
        if (turn != soundFontTurn)
            continue;
        done.push_back({unshared(song), level});
        if (done.size() > kKept)
            done.pop_front();
        if (level) {
            answers.emplace_back(unshared(song), *level);
            if (wake)
                wake->wake();
        }
    }
    lock.unlock();
    made.free();
}

std::optional<SongLevel> LoudnessEstimate::State::estimate(const QByteArray& song,
                                                           int soundFontTurn,
                                                           const LoadedSynth& made)
{
    QString error;
    const QByteArray smf = made.synth ? loadSongFile(song, &error) : QByteArray();
    if (smf.isEmpty())
        return std::nullopt;
    double truePeak = 0;
    // Silence gives NaN, which is still a value, so it counts as an estimate; only a failed or
    // cancelled rendering gives none.
    const std::optional<double> lufs = songLoudness(
        made, smf, kSeconds, [&] { return quit || turn.load() != soundFontTurn; }, &truePeak,
        kExcerpts);
    if (!lufs)
        return std::nullopt;
    return SongLevel{*lufs, truePeak};
}

LoudnessEstimate::LoudnessEstimate(Estimated estimated)
    : m_estimated(std::move(estimated)),
      m_wake(std::make_unique<ThreadWake>([this] { handOver(); })),
      m_state(std::make_shared<State>())
{
    m_state->wake = m_wake.get();
    m_worker.start([state = m_state] { state->run(); });
}

LoudnessEstimate::~LoudnessEstimate()
{
    {
        // Set under the mutex, so that run() cannot miss the notification between checking quit
        // and going to sleep. The lock is released before the join, as run() needs it to finish.
        std::lock_guard lock(m_state->mutex);
        m_state->quit = true;
        m_state->wake = nullptr;
        m_state->changed.notify_all();
    }
    m_worker.join();
}

void LoudnessEstimate::useSoundFont(const QByteArray& path)
{
    std::lock_guard lock(m_state->mutex);
    if (path == m_state->soundFont)
        return;
    // Songs still waiting stay queued and are estimated with the new SoundFont.
    m_state->soundFont = unshared(path);
    ++m_state->turn;
    m_state->done.clear();
    m_state->answers.clear();
    m_state->changed.notify_all();
}

void LoudnessEstimate::request(const QByteArray& songPath)
{
    const QByteArray song = unshared(songPath);
    std::lock_guard lock(m_state->mutex);
    auto& waiting = m_state->waiting;
    if (song == m_state->estimating || m_state->find(song))
        return;
    // With A B C D waiting, asking for C gives C A B D, while asking for E gives E A B C and drops
    // D.
    std::erase(waiting, song);
    waiting.push_front(song);
    if (waiting.size() > kMostWaiting)
        waiting.pop_back();
    m_state->changed.notify_all();
}

std::optional<SongLevel> LoudnessEstimate::await(const QByteArray& songPath,
                                                 std::chrono::milliseconds most)
{
    std::unique_lock lock(m_state->mutex);
    // A song never asked for, or dropped from the queue, is not pending, so this returns without
    // waiting.
    m_state->changed.wait_for(
        lock, most, [&] { return m_state->find(songPath) || !m_state->pending(songPath); });
    const Done* d = m_state->find(songPath);
    return d ? d->level : std::nullopt;
}

bool LoudnessEstimate::pending(const QByteArray& songPath) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->pending(songPath);
}

void LoudnessEstimate::handOver()
{
    std::vector<std::pair<QByteArray, SongLevel>> answers;
    {
        std::lock_guard lock(m_state->mutex);
        // Taken out under the lock but called back outside it, so the callback may call request()
        // without deadlock.
        answers.swap(m_state->answers);
    }
    for (const auto& [song, level] : answers)
        m_estimated(song, level);
}

void LoudnessEstimate::settle()
{
    {
        std::unique_lock lock(m_state->mutex);
        // With no SoundFont chosen, run() takes no songs, so waiting for the queue to empty would
        // never end.
        m_state->changed.wait(lock, [&] {
            return m_state->soundFont.isEmpty() ||
                   (m_state->madeOf == m_state->soundFont && m_state->waiting.empty() &&
                    m_state->estimating.isEmpty());
        });
    }
    handOver();
}
