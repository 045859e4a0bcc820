// What dynamic sample loading costs at a song change, with FluidR3_GM.sf2 (148 MB), in the
// engine itself (the "file" driver):
//   1. holding a real song's samples as the engine does when the song is opened (its own
//      SoundFont made and loaded, or, for a SoundFont loaded whole, its programs held; those of
//      the song before kept), song after song through Debian's game songs:
//      first with the SoundFont's pages dropped from the page cache, then again with them
//      cached; the time of each change, the memory held, and what stays resident when two
//      songs of the piano alone follow (--fixed-mmap-threshold: with the samples in mappings
//      of their own instead of the heap, as the program does not);
//   2. how long FluidSynth's lock is held for loading a song's SoundFont and for each preset
//      when it was read ahead on the silent synthesizer first (as the program loads and holds
//      them while a song plays), song after song;
//   3. the added gap of a chained song change that has to read new samples, against one
//      whose samples are held already, heard in the WAV; then the same change with the next
//      song read ahead while the first plays, as the program does.
//
//   bench_songchange [SoundFont] [--fixed-mmap-threshold]
#include "Application.h"
#include "BenchSupport.h"
#include "RegistryStore.h"
#include "SampleReadAhead.h"
#include "SmfFile.h"
#include "SmfWriter.h"
#include "SoundFontFiles.h"
#include "SoundFontLoader.h"
#include "SynthEngine.h"
#include "TMediaPlayer.h"
#include "WavReader.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace {

const QStringList kSongFolders = {QStringLiteral("/usr/share/games/openttd/baseset/openmsx"),
                                  QStringLiteral("/usr/share/planetblupi/music")};

// Runs the event loop until pred holds, as the program's own loop would: no polling sleeps
// between a wake-up and its handling.
template <typename Pred> bool runUntil(Pred pred, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!pred())
        loop.exec();
    return pred();
}

void dropFromPageCache(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

long long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

void holdSongs(const QStringList& songs, const char* what)
{
    std::vector<double> times;
    double total = 0;
    long long maxRss = 0;
    QString slowest;
    for (const QString& song : songs) {
        QString error;
        const QByteArray smf = loadStandardMidiFile(QFile::encodeName(song), &error);
        if (smf.isEmpty())
            continue;
        QElapsedTimer t;
        t.start();
        SynthEngine::instance().holdSong(smf);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (times.empty() || ms > *std::max_element(times.begin(), times.end()))
            slowest = QFileInfo(song).fileName();
        times.push_back(ms);
        total += ms;
        maxRss = std::max(maxRss, residentKb());
    }
    std::sort(times.begin(), times.end());
    std::printf("%s: %zu song changes: median %.1f ms, mean %.1f ms, worst %.1f ms (%s); "
                "resident at most %lld KiB\n",
                what, times.size(), times[times.size() / 2], total / double(times.size()),
                times.back(), qPrintable(slowest), maxRss);
    // Two songs of the piano alone after them: only its samples are held.
    SynthEngine::instance().holdSong(makeOneNoteSmf(100));
    SynthEngine::instance().holdSong(makeOneNoteSmf(200));
    std::printf("  then the piano alone: resident %lld KiB\n", residentKb());
}

// Each song read ahead on the silent synthesizer, then, on a synthesizer made as the engine's
// is, its own SoundFont loaded hidden and its presets held one at a time (or its presets held
// in the SoundFont loaded whole); the songs before them let go of as the engine does.
void holdSongsReadAhead(const QByteArray& soundFont, const QStringList& songs)
{
    constexpr int kHidden = 1 << 20;
    LoadedSynth synth = SoundFontLoader::make(soundFont, 0.2f);
    if (!synth.synth)
        return;
    const SoundFontInUse use{soundFont, synth.index, synth.presets, 44100};
    bool got = false;
    AheadSong last;
    SampleReadAhead ahead([&](const QByteArray&, const AheadSong& song) {
        last = song;
        got = true;
    });
    std::vector<std::pair<int, AheadSong>> held; // the oldest first
    std::vector<double> loads, holds;
    for (const QString& song : songs) {
        got = false;
        ahead.request(use, QFile::encodeName(song), {});
        ahead.settle();
        runUntil([&] { return got; }, 10000);
        if (last.song.isEmpty())
            continue;
        QElapsedTimer t;
        int id = synth.soundFontId, offset = 0;
        if (!last.name.isEmpty()) {
            SoundFontFiles::retain(last.name);
            t.start();
            id = fluid_synth_sfload(synth.synth, last.name.constData(), 0);
            fluid_synth_set_bank_offset(synth.synth, id, kHidden);
            loads.push_back(double(t.nsecsElapsed()) / 1e6);
            offset = kHidden;
        }
        for (const Preset& p : last.presets) {
            t.restart();
            fluid_synth_pin_preset(synth.synth, id, p.bank + offset, p.program);
            holds.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        held.push_back({id, last});
        if (held.size() > 2) {
            const auto& [oldId, old] = held.front();
            if (!old.name.isEmpty()) {
                fluid_synth_sfunload(synth.synth, oldId, 0);
                SoundFontFiles::forget(old.name);
            } else {
                for (const Preset& p : old.presets)
                    fluid_synth_unpin_preset(synth.synth, oldId, p.bank, p.program);
            }
            held.erase(held.begin());
        }
    }
    for (const auto& [id, song] : held)
        if (!song.name.isEmpty())
            SoundFontFiles::forget(song.name);
    ahead.release();
    ahead.settle();
    synth.free();
    std::sort(loads.begin(), loads.end());
    std::sort(holds.begin(), holds.end());
    if (!loads.empty())
        std::printf("read ahead, then loaded: %zu songs, FluidSynth's lock held for the load "
                    "median %.2f ms, worst %.2f ms\n",
                    loads.size(), loads[loads.size() / 2], loads.back());
    if (!holds.empty())
        std::printf("read ahead, then held: %zu presets, FluidSynth's lock held for each median "
                    "%.2f ms, worst %.2f ms\n",
                    holds.size(), holds[holds.size() / 2], holds.back());
}

// The onset of the first sound at or after fromMs, in milliseconds.
double onsetMs(const Wav& wav, double fromMs, float threshold)
{
    for (auto i = size_t(fromMs * wav.rate / 1000); i < wav.level.size(); ++i)
        if (wav.level[i] > threshold)
            return wav.ms(i);
    return -1;
}

// Plays first, then second through the end notification; returns the added gap.
double chainedGap(BenchEnv& env, const QString& wavName, const QString& first,
                  const QString& second, bool readAhead = false)
{
    env.useWav(wavName);
    SynthEngine::instance().reload();
    SynthEngine::instance().prepare();
    runUntil([] { return SynthEngine::instance().synth() != nullptr; }, 60000);
    TMediaPlayer player;
    int ends = 0;
    player.OnNotify = [&](QObject*) {
        if (++ends == 1) {
            player.FileName = second;
            player.Open();
            player.setNotify(true);
            player.Play();
        }
    };
    // The first song is played once beforehand so that its own samples are held.
    player.FileName = first;
    player.Open();
    player.Close();
    player.FileName = first;
    player.Open();
    player.setNotify(true);
    player.Play();
    if (readAhead)
        TMediaPlayer::ReadAhead(second);
    runUntil([&] { return ends == 2; }, 60000);
    player.Close();
    const Wav wav = Wav::read(env.wav);
    const double a = onsetMs(wav, 0, 0.02f);
    const double b = onsetMs(wav, a + 900, 0.02f);
    return a < 0 || b < 0 ? -1 : b - a - 1000;
}

} // namespace

int main(int argc, char** argv)
{
    // The allocator's other way: every block of 16 kB or more in a mapping of its own, which
    // goes back to the system when let go (the heap keeps freed blocks resident).
    if (argc > 1 && std::strcmp(argv[argc - 1], "--fixed-mmap-threshold") == 0) {
        --argc;
        mallopt(M_MMAP_THRESHOLD, 16 * 1024);
    }
    OffscreenApp app(argc, argv);
    const QByteArray soundFont =
        argc > 1 ? QByteArray(argv[1]) : QByteArray("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    BenchEnv env;
    RegistryStore& store = RegistryStore::currentUser();
    store.setValue("Software\\ZuvolaPlatform\\Synth", "SoundFont", RegValue::text(soundFont));
    store.flush();

    QStringList songs;
    for (const QString& folder : kSongFolders) {
        QDirIterator it(folder, {QStringLiteral("*.mid")}, QDir::Files);
        while (it.hasNext())
            songs << it.next();
    }
    std::sort(songs.begin(), songs.end());

    std::printf("%s\n", soundFont.constData());
    if (!songs.isEmpty()) {
        dropFromPageCache(soundFont);
        SynthEngine::instance().reload();
        SynthEngine::instance().prepare();
        runUntil([] { return SynthEngine::instance().synth() != nullptr; }, 60000);
        std::printf("resident with the SoundFont loaded, nothing held: %lld KiB\n", residentKb());
        holdSongs(songs, "holding each song's samples, the SoundFont not cached");
        // Anew, so that nothing is held at the start; the file is in the page cache now.
        SynthEngine::instance().reload();
        SynthEngine::instance().prepare();
        runUntil([] { return SynthEngine::instance().synth() != nullptr; }, 60000);
        holdSongs(songs, "the same, cached");
        SynthEngine::instance().reload();
        holdSongsReadAhead(soundFont, songs);
    }

    // One-second songs: a 100 ms piano note at the start, then the song's silence. The second
    // has inaudible notes on its other melodic channels, in programs the first never used.
    const QString first = env.file(QStringLiteral("first.mid"));
    writeFile(first, makeSmf({{0, 96, 72, 100, 0, 0}}, 864));
    std::vector<SmfNote> notes;
    for (int ch = 0; ch < 16; ++ch)
        if (ch != 9)
            notes.push_back(
                {0, ch == 0 ? 96 : 1, 72, ch == 0 ? 100 : 1, ch == 0 ? 0 : 20 + 6 * ch, ch});
    const QString fresh = env.file(QStringLiteral("fresh.mid"));
    writeFile(fresh, makeSmf(notes, 864));
    const double held = chainedGap(env, QStringLiteral("held.wav"), first, first);
    const double loaded = chainedGap(env, QStringLiteral("fresh.wav"), first, fresh);
    const double ahead = chainedGap(env, QStringLiteral("ahead.wav"), first, fresh, true);
    std::printf("added gap of a chained song change: samples held %.2f ms; 15 programs to read "
                "%.2f ms, read ahead while the song before plays %.2f ms\n",
                held, loaded, ahead);
    return 0;
}
