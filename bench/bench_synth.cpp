// The synthesizer against FluidSynth's own command-line player, both writing a WAV in real
// time through the "file" driver with the system's General MIDI SoundFont:
//   1. silence added between two songs chained through the end notification;
//   2. processor time and peak memory while playing a long song (argument: its seconds).
#include "Application.h"
#include "BenchSupport.h"
#include "SmfWriter.h"
#include "SynthEngine.h"
#include "TMediaPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cstdio>

namespace {

const QString kSoundFont = QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2");

template <typename Pred> void waitFor(Pred pred)
{
    while (!pred()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

// Runs fluidsynth on the songs; returns its processor seconds, wall seconds and peak memory.
ProcStat runFluidsynth(const QStringList& songs, const QString& wav, double* wallSeconds)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral("fluidsynth"),
            QStringList{"-ni", "-q", "-a", "file", "-o", "audio.file.name=" + wav, "-o",
                        "audio.file.type=wav", kSoundFont} +
                songs);
    p.waitForStarted();
    // The largest reading: a thread that has ended counts no more, and fluidsynth's audio
    // thread ends before the process does.
    ProcStat last;
    while (!p.waitForFinished(100)) {
        const ProcStat now = ProcStat::of(p.processId());
        if (now.cpuSeconds > last.cpuSeconds)
            last = now;
    }
    *wallSeconds = double(clock.elapsed()) / 1000;
    return last;
}

double addedGapMs(const QString& wav)
{
    int rate = 0;
    const long long a = onsetAfter(wav, 0, 0.005f, &rate);
    if (a < 0 || !rate)
        return -1;
    const long long b = onsetAfter(wav, 1000.0 * double(a) / rate + 900, 0.005f, &rate);
    if (b < 0)
        return -1;
    return 1000.0 * double(b - a) / rate - 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    OffscreenApp app(argc, argv);
    const int songSeconds = argc > 1 ? std::atoi(argv[1]) : 180;
    BenchEnv env;

    // 1. Two songs of 1 s each: a 500 ms note, then 500 ms of the song's own silence.
    const QByteArray song = makeSmf({{0, 480, 72, 100, 0, 0}}, 480);
    const QString a = env.file(QStringLiteral("a.mid")), b = env.file(QStringLiteral("b.mid"));
    writeFile(a, song);
    writeFile(b, song);
    TMediaPlayer player;
    int ends = 0;
    player.OnNotify = [&](QObject*) {
        if (++ends == 1) {
            player.FileName = b;
            player.Open();
            player.setNotify(true);
            player.Play();
        }
    };
    player.FileName = a;
    player.Open();
    player.setNotify(true);
    player.Play();
    waitFor([&] { return ends == 2; });
    player.Close();
    SynthEngine::instance().reload();
    double refWall = 0;
    const QString refWav = env.file(QStringLiteral("ref.wav"));
    runFluidsynth({a, b}, refWav, &refWall);
    std::printf("silence added between two chained songs: zuvola %.1f ms, fluidsynth -ni %.1f ms "
                "(target: at most 20 ms above the songs' own)\n",
                addedGapMs(env.wav), addedGapMs(refWav));

    // 2. A long busy song.
    env.useWav(QStringLiteral("busy.wav"));
    const QString busy = env.file(QStringLiteral("busy.mid"));
    writeFile(busy, makeBusySong(songSeconds));
    const ProcStat before = ProcStat::self();
    QElapsedTimer clock;
    clock.start();
    ends = 0;
    player.OnNotify = [&](QObject*) { ++ends; };
    player.FileName = busy;
    player.Open();
    player.setNotify(true);
    player.Play();
    waitFor([&] { return ends == 1; });
    const double wall = double(clock.elapsed()) / 1000;
    const ProcStat after = ProcStat::self();
    player.Close();
    SynthEngine::instance().reload();
    const ProcStat ref = runFluidsynth({busy}, env.file(QStringLiteral("busy-ref.wav")), &refWall);
    const double ours = 100 * (after.cpuSeconds - before.cpuSeconds) / wall;
    const double theirs = 100 * ref.cpuSeconds / refWall;
    std::printf("processor while playing a %d s song: zuvola %.2f %% of a core (%.1f s in %.1f s), "
                "fluidsynth -ni %.2f %% (%.1f s in %.1f s): %.2f times (target: at most 1.1)\n",
                songSeconds, ours, after.cpuSeconds - before.cpuSeconds, wall, theirs,
                ref.cpuSeconds, refWall, theirs > 0 ? ours / theirs : 0.0);
    std::printf("peak memory while playing: zuvola %lld KiB, fluidsynth -ni %lld KiB\n",
                after.peakKb, ref.peakKb);
    return 0;
}
