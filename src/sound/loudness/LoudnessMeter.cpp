#include "LoudnessMeter.h"

#include "LoudnessCache.h"
#include "SongFile.h"
#include "SongLoudness.h"
#include "SoundFontLoader.h"
#include "SynthEngine.h"
#include "SynthSettings.h"
#include "ThreadWake.h"
#include "Unshared.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

const float LoudnessMeter::kGain = SynthEngine::gainFor(SynthSettings::kDefaultVolume / 100.0);

namespace {

constexpr size_t kMostWaiting = 16; // songs asked for and not measured yet

struct Answer
{
    QByteArray song;
    SongLevel level;
    int turn; // of the SoundFont it was measured with
};

void lowerPriority()
{
    // Below the program's other threads, so that the output never waits for it, yet not the
    // idle class: a machine that is never idle (a build, a browser) would starve it, and the
    // song expected next must be measured before it comes.
    setpriority(PRIO_PROCESS, pid_t(gettid()), LoudnessMeter::kNice);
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
    std::atomic<bool> quit = false;
    const ThreadWake* wake = nullptr; // none once the owner is gone

    void run();
    std::optional<SongLevel> measure(const QByteArray& song, const FileStamp& soundFont,
                                     int soundFontTurn, LoadedSynth& made,
                                     std::optional<FileStamp>& madeOf);
};

void LoudnessMeter::State::run()
{
    // The cache is read first, at the program's own priority: the first song finds its gain
    // there as it starts.
    {
        LoudnessCache read(cache.file());
        read.load();
        std::lock_guard lock(mutex);
        cache = std::move(read);
        cacheRead = true;
    }
    lowerPriority();
    LoadedSynth made;
    std::optional<FileStamp> madeOf; // the SoundFont made was made of
    bool saveFailed = false;
    // The lock is held only to take and to hand over: this thread may wait long for a core,
    // and the user-interface thread must not wait for it.
    std::unique_lock lock(mutex);
    for (;;) {
        changed.notify_all(); // settle() looks at what the turn before left
        changed.wait(lock, [&] { return quit || (!waiting.empty() && inUse); });
        if (quit)
            break;
        const QByteArray song = waiting.front();
        waiting.pop_front();
        measuring = song;
        const FileStamp soundFont = *inUse;
        const int turn = soundFonts;
        lock.unlock();

        const std::optional<FileStamp> songStamp = FileStamp::of(song);
        std::optional<SongLevel> level;
        if (songStamp) {
            lock.lock();
            level = cache.find(*songStamp, soundFont);
            lock.unlock();
        }
        const bool measured = songStamp && !level;
        if (measured)
            level = measure(song, soundFont, turn, made, madeOf);
        // A file that changed while it was measured may have sounded otherwise: the song, or
        // the SoundFont (replaced by an update, say), which is measured as it is now.
        const bool songChanged = measured && FileStamp::of(song) != songStamp;
        const std::optional<FileStamp> soundFontNow =
            measured ? FileStamp::of(soundFont.path) : soundFont;

        lock.lock();
        measuring.clear();
        if (soundFontNow != soundFont && turn == soundFonts) {
            inUse = soundFontNow;
            ++soundFonts;
        }
        if (turn != soundFonts || songChanged) {
            if (std::find(waiting.begin(), waiting.end(), song) == waiting.end())
                waiting.push_front(song);
            continue;
        }
        if (!level)
            continue;
        if (measured) {
            cache.add(*songStamp, soundFont, *level);
            // Written at once (appended, mostly): the program may end before the next song.
            const LoudnessCache::Write write = cache.takeWrite();
            lock.unlock();
            if (!quit && !cache.write(write) && !saveFailed) {
                saveFailed = true;
                const QString text = QCoreApplication::translate(
                    "LoudnessMeter", "%1: 曲の音量の測定結果を保存できません");
                std::fprintf(stderr, "zuvola: %s\n", qPrintable(text.arg(write.file)));
            }
            lock.lock();
            // The SoundFont may have changed while the file was written.
            if (turn != soundFonts)
                continue;
        }
        answers.push_back({unshared(song), *level, turn});
        if (wake)
            wake->wake();
    }
    lock.unlock();
    made.free();
}

std::optional<SongLevel> LoudnessMeter::State::measure(const QByteArray& song,
                                                       const FileStamp& soundFont,
                                                       int soundFontTurn, LoadedSynth& made,
                                                       std::optional<FileStamp>& madeOf)
{
    if (madeOf != soundFont) {
        made.free();
        made = SoundFontLoader::make(soundFont.path, kGain);
        madeOf = soundFont;
    }
    if (!made.synth)
        return std::nullopt;
    QString error;
    const QByteArray smf = loadSongFile(song, &error);
    if (smf.isEmpty())
        return std::nullopt;
    double truePeak = 0;
    const std::optional<double> lufs = songLoudness(
        made, smf, kLongestMinutes * 60.0,
        [&] { return quit || soundFonts.load() != soundFontTurn; }, &truePeak);
    if (!lufs)
        return std::nullopt;
    return SongLevel{*lufs, truePeak};
}

LoudnessMeter::LoudnessMeter(Measured measured, QString cacheFile)
    : m_measured(std::move(measured)), m_wake(std::make_unique<ThreadWake>([this] { handOver(); })),
      m_state(std::make_shared<State>())
{
    m_state->cache =
        LoudnessCache(cacheFile.isEmpty() ? LoudnessCache::defaultFile() : std::move(cacheFile));
    m_state->wake = m_wake.get();
    m_worker.start([state = m_state] { state->run(); });
}

LoudnessMeter::~LoudnessMeter()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->quit = true;
        m_state->wake = nullptr;
        m_state->changed.notify_all();
    }
    // A measurement stops at its next block; a cache file being written is written whole.
    m_worker.join();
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
    if (waiting.size() > kMostWaiting)
        waiting.pop_back();
    m_state->changed.notify_all();
}

std::optional<SongLevel> LoudnessMeter::known(const QByteArray& songPath) const
{
    const std::optional<FileStamp> song = FileStamp::of(songPath);
    if (!song)
        return std::nullopt;
    // Never waits: a thread busy with the cache is as good as a cache not read yet.
    std::unique_lock lock(m_state->mutex, std::try_to_lock);
    if (!lock.owns_lock() || !m_state->cacheRead || !m_state->inUse)
        return std::nullopt;
    return m_state->cache.find(*song, *m_state->inUse);
}

void LoudnessMeter::handOver()
{
    std::vector<Answer> answers;
    {
        std::lock_guard lock(m_state->mutex);
        answers.swap(m_state->answers);
        // Measured with a SoundFont no longer in use: not handed over.
        std::erase_if(answers, [&](const Answer& a) { return a.turn != m_state->soundFonts; });
    }
    for (const Answer& a : answers)
        m_measured(a.song, a.level);
}

void LoudnessMeter::settle()
{
    {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [&] {
            return (m_state->waiting.empty() || !m_state->inUse) && m_state->measuring.isEmpty();
        });
    }
    handOver();
}
