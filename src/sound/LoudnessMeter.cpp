/*
 * Measures the loudness of songs on a detached background thread, one at a time, and hands the
 * results to the owner's callback. request() queues a path, State::run() finds the value in the
 * cache or has measure() work it out, and the answer reaches handOver() through ThreadWake. Owner
 * and thread share State, whose mutex guards the queue, the cache and the answers; measuring and
 * saving run without it. Nothing is measured until useSoundFont() has named a SoundFont that can
 * be stamped.
 */
#include "LoudnessMeter.h"

#include "LoudnessCache.h"
#include "SmfFile.h"
#include "SongLoudness.h"
#include "SoundFontLoader.h"
#include "SynthEngine.h"
#include "SynthSettings.h"
#include "ThreadWake.h"
#include "Unshared.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Songs are measured at the default volume, so the results do not depend on the volume the user
// has set.
const float LoudnessMeter::kGain = SynthEngine::gainFor(SynthSettings::kDefaultVolume / 100.0);

namespace {

constexpr size_t kMostWaiting = 16; // songs asked for and not measured yet

struct Answer
{
    QByteArray song;
    double lufs;
};

void lowestPriority()
{
    // SCHED_IDLE runs only when no other thread of the machine wants the core; where it is
    // refused, the lowest nice value.
    sched_param none{};
    // On Linux the nice value belongs to a thread, so passing the thread's id leaves the rest of
    // the process alone.
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) != 0)
        setpriority(PRIO_PROCESS, pid_t(gettid()), 19);
}

} // namespace

struct LoudnessMeter::State
{
    std::mutex mutex;
    std::condition_variable changed;
    LoudnessCache cache;
    bool cacheRead = false;
    std::optional<FileStamp> inUse;  // the SoundFont, as it was when chosen
    std::atomic<int> soundFonts = 0; // how many times it changed
    std::deque<QByteArray> waiting;
    QByteArray measuring; // the song under way
    std::vector<Answer> answers;
    // Atomic, like soundFonts, because measure() polls both while the mutex is free.
    std::atomic<bool> quit = false;
    const ThreadWake* wake = nullptr; // none once the owner is gone

    void run();
    std::optional<double> measure(const QByteArray& song, const FileStamp& soundFont,
                                  int soundFontTurn, LoadedSynth& made);
};

void LoudnessMeter::State::run()
{
    lowestPriority();
    {
        // The file is read into a separate object without the mutex, so callers do not wait for
        // the disk; known() answers nothing until cacheRead is set.
        LoudnessCache read(cache.file());
        read.load();
        std::lock_guard lock(mutex);
        cache = std::move(read);
        cacheRead = true;
    }
    LoadedSynth made;
    bool unsaved = false, saveFailed = false;
    std::unique_lock lock(mutex);
    for (;;) {
        changed.notify_all(); // settle() looks at what the turn before left
        // Songs waiting without a SoundFont do not wake the loop. Unsaved results do, so an
        // emptied queue leads straight to a save.
        changed.wait(lock, [&] { return quit || (!waiting.empty() && inUse) || unsaved; });
        if (quit)
            break;
        if (waiting.empty() || !inUse) {
            // A run of measurements has ended: the cache is written once for all of it.
            LoudnessCache copy = cache;
            unsaved = false;
            lock.unlock();
            if (!copy.save() && !saveFailed) {
                saveFailed = true;
                std::fprintf(stderr, "zuvola: %s: the loudness of songs cannot be kept\n",
                             qPrintable(copy.file()));
            }
            lock.lock();
            continue;
        }
        const QByteArray song = waiting.front();
        waiting.pop_front();
        const FileStamp soundFont = *inUse;
        // Shows later whether the SoundFont changed while the mutex was free: with turn 3 and
        // soundFonts at 4 afterwards, the result is discarded and the song goes back to the front
        // of the queue.
        const int turn = soundFonts;
        const std::optional<FileStamp> songStamp = FileStamp::of(song);
        if (!songStamp)
            continue;
        std::optional<double> lufs = cache.find(*songStamp, soundFont);
        if (!lufs) {
            measuring = song;
            lock.unlock();
            lufs = measure(song, soundFont, turn, made);
            lock.lock();
            // Cleared in the same hold of the mutex that requeues the song or stores its answer,
            // so settle() cannot find the queue idle with an answer still to come.
            measuring.clear();
            // Cut short by another SoundFont: measured again with it.
            if (turn != soundFonts &&
                std::find(waiting.begin(), waiting.end(), song) == waiting.end())
                waiting.push_front(song);
            if (lufs && turn == soundFonts && FileStamp::of(song) == songStamp) {
                cache.add(*songStamp, soundFont, *lufs);
                unsaved = true;
            }
        }
        if (!lufs || turn != soundFonts)
            continue;
        answers.push_back({unshared(song), *lufs});
        if (wake)
            wake->wake();
    }
    lock.unlock();
    made.free();
}

std::optional<double> LoudnessMeter::State::measure(const QByteArray& song,
                                                    const FileStamp& soundFont, int soundFontTurn,
                                                    LoadedSynth& made)
{
    if (made.path != soundFont.path) {
        made.free();
        made = SoundFontLoader::make(soundFont.path, kGain);
        // Set even when no synthesizer came of it, so that an unusable SoundFont is not loaded
        // again for each song.
        made.path = soundFont.path;
    }
    if (!made.synth)
        return std::nullopt;
    QString error;
    const QByteArray smf = loadStandardMidiFile(song, &error);
    if (smf.isEmpty())
        return std::nullopt;
    const auto result = songLoudness(made, smf, kLongestMinutes * 60.0,
                                     [&] { return quit || soundFonts.load() != soundFontTurn; });
    // A SoundFont changed on disk meanwhile may have sounded otherwise.
    if (FileStamp::of(soundFont.path) != soundFont) {
        made.free();
        // With no path to match, the next call loads the SoundFont anew.
        made.path.clear();
        return std::nullopt;
    }
    return result;
}

LoudnessMeter::LoudnessMeter(Measured measured, QString cacheFile)
    : m_measured(std::move(measured)), m_wake(std::make_unique<ThreadWake>([this] { handOver(); })),
      m_state(std::make_shared<State>())
{
    m_state->cache =
        LoudnessCache(cacheFile.isEmpty() ? LoudnessCache::defaultFile() : std::move(cacheFile));
    m_state->wake = m_wake.get();
    std::thread([state = m_state] { state->run(); }).detach();
}

LoudnessMeter::~LoudnessMeter()
{
    // The thread is not waited for: it shares ownership of State and ends when it sees quit.
    // Clearing wake under the mutex keeps it from using m_wake after that is destroyed.
    std::lock_guard lock(m_state->mutex);
    m_state->quit = true;
    m_state->wake = nullptr;
    m_state->changed.notify_all();
}

void LoudnessMeter::useSoundFont(const QByteArray& path)
{
    std::optional<FileStamp> stamp = FileStamp::of(path);
    if (stamp)
        stamp->path = unshared(stamp->path);
    std::lock_guard lock(m_state->mutex);
    if (stamp == m_state->inUse)
        return;
    m_state->inUse = std::move(stamp);
    ++m_state->soundFonts;
    // Songs asked for are measured with it; what was measured with the one before is not
    // handed over.
    m_state->answers.clear();
    m_state->changed.notify_all();
}

void LoudnessMeter::request(const QByteArray& songPath, bool first)
{
    const QByteArray song = unshared(songPath);
    std::lock_guard lock(m_state->mutex);
    auto& waiting = m_state->waiting;
    if (song == m_state->measuring)
        return;
    std::erase(waiting, song);
    if (first)
        waiting.push_front(song);
    else
        waiting.push_back(song);
    // With 16 songs waiting, a new one put in front pushes out the last, while a new one put at
    // the back is itself dropped.
    if (waiting.size() > kMostWaiting)
        waiting.pop_back();
    m_state->changed.notify_all();
}

std::optional<double> LoudnessMeter::known(const QByteArray& songPath) const
{
    const std::optional<FileStamp> song = FileStamp::of(songPath);
    if (!song)
        return std::nullopt;
    std::lock_guard lock(m_state->mutex);
    if (!m_state->cacheRead || !m_state->inUse)
        return std::nullopt;
    return m_state->cache.find(*song, *m_state->inUse);
}

void LoudnessMeter::handOver()
{
    std::vector<Answer> answers;
    {
        std::lock_guard lock(m_state->mutex);
        // Taken out under the mutex but reported without it, so the callback may call request() or
        // known(). A wake that arrives after settle() has delivered finds nothing left.
        answers.swap(m_state->answers);
    }
    for (const Answer& a : answers)
        m_measured(a.song, a.lufs);
}

// If songs are waiting, a SoundFont must be in use, since run() takes none from the queue without
// one.
void LoudnessMeter::settle()
{
    {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(
            lock, [&] { return m_state->waiting.empty() && m_state->measuring.isEmpty(); });
    }
    handOver();
}
