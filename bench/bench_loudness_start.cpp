// How loud a song is from its first second when it starts before it has been measured.
//
//   bench_loudness_start estimate [SoundFont] [-- song.mid...]
//     Each song's level from an estimate (songLoudness over its first seconds and excerpts, the
//     gain gainToTarget gives for it) against its evened level (the whole song measured): the
//     error of its first seconds, in LU (over +, under -), and the processor time of an
//     estimate, for each plan of what an estimate renders.
//
//   bench_loudness_start plays cold|warm [SoundFont] [-- song.mid...]
//     Each song's first play by the program (its engine, estimate and meter threads, the file
//     driver, which keeps a sound card's real-time pace), 24 s each, one after the other with
//     the next one read ahead as the window does, while two processes that never sleep take
//     both cores: each song's loudness as heard over its seconds 6 to 24, and their spread.
//     cold: nothing measured before; warm: every song measured first, without the busy
//     processes.
//
// Without songs: every .mid of Debian's openttd-openmsx and planetblupi-music-midi. Without
// SoundFont: FluidR3_GM.sf2.
#include "BenchSupport.h"
#include "LoudnessMeter.h"
#include "RegistryStore.h"
#include "SongFile.h"
#include "SongLoudness.h"
#include "SoundFontLoader.h"
#include "SynthEngine.h"
#include "TMediaPlayer.h"
#include "WavReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// What an estimate renders: the song's first seconds, excerpts spread over the rest and more
// where its notes are loudest.
struct Plan
{
    // Seconds rendered from the start of the song.
    double first;
    SongExcerpts excerpts;
};
const Plan kPlans[] = {{2, {6, 1.0, 0.5}},    {2, {6, 1.0, 0.5, 2}}, {2, {4, 1.0, 0.5, 2}},
                       {2, {4, 1.0, 0.5, 4}}, {2, {6, 1.0, 0.5, 4}}, {2, {2, 1.0, 0.5, 4}}};

// For amplitude gains: 2 gives about +6.0 dB, 1 gives 0 dB, and 0 gives minus infinity.
double dB(float gain)
{
    return 20 * std::log10(gain);
}

// Processor time of the calling thread alone, so waiting and the work of other threads do not
// count. Only the difference of two readings means anything.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[size_t(std::lround(p * double(v.size() - 1)))];
}

struct Errors
{
    std::vector<double> error, seconds;
};

void summarise(const char* what, const std::vector<double>& e)
{
    const auto within =
        std::count_if(e.begin(), e.end(), [](double x) { return std::abs(x) <= 3; });
    std::printf("    %-8s within 3 LU %2lld/%zu, 10th-90th %+5.1f..%+5.1f, range %+5.1f..%+5.1f\n",
                what, static_cast<long long>(within), e.size(), percentile(e, 0.1),
                percentile(e, 0.9), *std::min_element(e.begin(), e.end()),
                *std::max_element(e.begin(), e.end()));
}

int estimate(const QByteArray& soundFont, const QStringList& songs)
{
    LoadedSynth made = SoundFontLoader::make(soundFont, LoudnessMeter::kGain);
    if (!made.synth) {
        std::fprintf(stderr, "cannot load %s\n", soundFont.constData());
        return 1;
    }
    const double target = SynthEngine::kLoudnessTarget;
    std::vector<Errors> errors(std::size(kPlans));
    std::printf("%s, target %.0f LUFS; per song: evened gain, then the error (dB) of the "
                "estimate over",
                soundFont.constData(), target);
    for (const Plan& p : kPlans)
        std::printf(" | %.0f s + %d+%d x %.1f s", p.first, p.excerpts.count, p.excerpts.loudest,
                    p.excerpts.seconds);
    std::printf("\n");
    for (const QString& path : songs) {
        QString error;
        const QByteArray smf = loadSongFile(path.toLocal8Bit(), &error);
        double peak = 0;
        const auto lufs = songLoudness(made, smf, LoudnessMeter::kLongestMinutes * 60.0, {}, &peak);
        if (smf.isEmpty() || !lufs) {
            std::printf("  %s: not measured\n", qPrintable(path));
            continue;
        }
        const double evened = dB(gainToTarget(*lufs, target, peak));
        std::printf("  %-28s %+5.1f dB |", qPrintable(path.section(QLatin1Char('/'), -1)), evened);
        for (size_t i = 0; i < std::size(kPlans); ++i) {
            double firstPeak = 0;
            const double began = threadSeconds();
            const auto first =
                songLoudness(made, smf, kPlans[i].first, {}, &firstPeak, kPlans[i].excerpts);
            errors[i].seconds.push_back(threadSeconds() - began);
            const double off =
                first ? dB(gainToTarget(*first, target, firstPeak)) - evened : 0.0 - evened;
            errors[i].error.push_back(off);
            std::printf(" %+5.1f |", off);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    for (size_t i = 0; i < std::size(kPlans); ++i) {
        const auto& s = errors[i].seconds;
        const Plan& p = kPlans[i];
        std::printf(
            "  %.0f s + %d+%d x %.1f s: estimate %.0f ms of a core (median), %.0f ms at most\n",
            p.first, p.excerpts.count, p.excerpts.loudest, p.excerpts.seconds,
            1000 * percentile(s, 0.5), 1000 * *std::max_element(s.begin(), s.end()));
        summarise("error", errors[i].error);
    }
    made.free();
    return 0;
}

// Waits while still running the event loop, which a plain sleep would hold up. The short sleep
// keeps this thread from taking a core itself; the wait can overrun by a few milliseconds.
void processFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

int plays(bool warm, const QByteArray& soundFont, const QStringList& songs)
{
    BenchEnv env;
    RegistryStore& store = RegistryStore::currentUser();
    store.setValue("Software\\ZuvolaPlatform\\Synth", "SoundFont", RegValue::text(soundFont));
    store.setValue("Software\\ZuvolaPlatform\\Synth", "EvenLoudness", RegValue::text("1"));
    store.flush();
    SynthEngine& engine = SynthEngine::instance();
    engine.reload();
    engine.prepare();
    while (!engine.synth())
        processFor(50);
    TMediaPlayer player;
    if (warm) {
        for (const QString& song : songs) {
            player.FileName = song;
            player.Open();
            engine.settleLoudness();
        }
        player.Close();
    }
    constexpr int kSeconds = 24;
    std::vector<qint64> starts;
    std::vector<std::pair<double, double>> gains; // the song's, in dB, after 1 s and at its end
    {
        const BusyProcesses busy;
        for (qsizetype i = 0; i < songs.size(); ++i) {
            const QFileInfo wav(env.wav);
            starts.push_back(wav.exists() ? (wav.size() - 44) / 4 : 0);
            player.FileName = songs[i];
            player.Open();
            player.Play();
            if (i + 1 < songs.size())
                engine.readAhead(songs[i + 1].toLocal8Bit());
            processFor(1000);
            gains.push_back({dB(engine.songGain()), 0});
            processFor(kSeconds * 1000 - 500);
            gains.back().second = dB(engine.songGain());
        }
        player.Close();
    }
    const Wav wav = Wav::read(env.wav);
    std::vector<double> heard;
    std::printf("%s cache, %s, two busy processes; LUFS as heard over seconds 6 to %d, the "
                "song's gain (dB) after 1 s and at its end:\n",
                warm ? "warm" : "cold", soundFont.constData(), kSeconds);
    for (size_t i = 0; i < starts.size(); ++i) {
        size_t first = size_t(std::max<qint64>(starts[i], 0));
        const size_t end = i + 1 < starts.size() ? size_t(starts[i + 1]) : wav.level.size();
        while (first < end && wav.level[first] < 0.001f)
            ++first;
        const size_t from = first + size_t(6 * wav.rate);
        const size_t to = std::min(end, first + size_t(kSeconds * wav.rate));
        const double lufs = from < to ? wav.loudness(from, to) : -INFINITY;
        std::printf("  %-28s %6.1f %+6.1f %+6.1f\n",
                    qPrintable(songs[qsizetype(i)].section(QLatin1Char('/'), -1)), lufs,
                    gains[i].first, gains[i].second);
        if (std::isfinite(lufs))
            heard.push_back(lufs);
    }
    if (heard.empty())
        return 1;
    std::printf("  spread: 10th-90th percentile %.1f LU (%.1f to %.1f), full range %.1f LU, %zu "
                "songs\n",
                percentile(heard, 0.9) - percentile(heard, 0.1), percentile(heard, 0.1),
                percentile(heard, 0.9),
                *std::max_element(heard.begin(), heard.end()) -
                    *std::min_element(heard.begin(), heard.end()),
                heard.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    // Copied before an application object exists, because Qt removes the options it recognises
    // from argv.
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.value(0) == QStringLiteral("plays")) {
        OffscreenApp app(argc, argv);
        const QStringList rest = args.mid(2);
        const qsizetype dashes = rest.indexOf(QStringLiteral("--"));
        QStringList songs = dashes < 0 ? QStringList() : rest.mid(dashes + 1);
        if (songs.isEmpty())
            songs = realSongs();
        // With "plays cold -- a.mid" the separator comes first in rest, and without this test it
        // would be taken for the SoundFont.
        const QByteArray soundFont = (dashes == 0 ? QString() : rest.value(0)).toLocal8Bit();
        return plays(args.value(1) == QStringLiteral("warm"),
                     soundFont.isEmpty() ? QByteArray("/usr/share/sounds/sf2/FluidR3_GM.sf2")
                                         : soundFont,
                     songs);
    }
    QCoreApplication app(argc, argv);
    // Silences FluidSynth's warnings and chatter, which would break up the table; its errors still
    // show.
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, nullptr, nullptr);
    const qsizetype dashes = args.indexOf(QStringLiteral("--"));
    QStringList songs = dashes < 0 ? QStringList() : args.mid(dashes + 1);
    // The mode is still the first element here, so the SoundFont is at index 1, unlike in the
    // branch above.
    const QStringList options = dashes < 0 ? args : args.mid(0, dashes);
    if (songs.isEmpty())
        songs = realSongs();
    const QString what = options.value(0);
    const QByteArray soundFont =
        options.value(1, QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2")).toLocal8Bit();
    if (what == QStringLiteral("estimate"))
        return estimate(soundFont, songs);
    std::fprintf(stderr,
                 "usage: bench_loudness_start estimate [SoundFont] [-- song.mid...]\n"
                 "       bench_loudness_start plays cold|warm [SoundFont] [-- song.mid...]\n");
    return 2;
}
