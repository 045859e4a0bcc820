// The silence a loop's jump back adds, heard from the built program's "file" driver, and the
// processor time a looping song costs against the same music written out.
//
// The song is one loop of a second (controller 111 at its start): a 100 ms C, a 100 ms G half a
// second later, then silence to the loop's end. With nine passes and no fade, eight of every
// nine G-to-C steps are jumps back (the ninth is a song change: the list holds the song alone).
// From a G to the next C is half a second plus what the jump adds; from a C to its G is half a
// second plus nothing, which shows the reading's own spread.
//
//   bench_loop [seconds] [SoundFont]   (default: 45 s, FluidR3_GM.sf2)
#include "HeardOnsets.h"
#include "ProgramRun.h"
#include "SmfWriter.h"
#include "TestApp.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kHalfMs = 500;
constexpr double kC = 523.25, kG = 783.99; // keys 72 and 79

// The C and G of each second, as many seconds as asked; marked as a loop or written out.
QByteArray song(int seconds, bool loop)
{
    SmfEvents events;
    if (loop)
        events.push_back({0, smfEvent({0xB0, 111, 0})});
    for (int s = 0; s < seconds; ++s)
        for (auto [at, key] : {std::pair{0, 72}, std::pair{480, 79}}) {
            events.push_back({s * 960 + at, smfEvent({0x90, key, 100})});
            events.push_back({s * 960 + at + 96, smfEvent({0x80, key, 0})});
        }
    events.push_back({seconds * 960, smfEvent({0xB0, 7, 100})}); // the end of the last second
    return makeSmfOfEvents(events);
}

// The program's processor time so far, in seconds.
double processorSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    if (fields.size() < 15)
        return 0;
    return double(fields[13].toLongLong() + fields[14].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Plays the song for the seconds given; the processor time it took.
double play(ProgramRun& run, int seconds)
{
    run.start();
    TestApp::processFor(seconds * 1000);
    const double used = processorSeconds(run.process().processId());
    run.endsCleanly();
    return used;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 45;
    const QByteArray soundFont =
        argc > 2 ? QByteArray(argv[2]) : QByteArray("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    QTemporaryDir dir;
    const QByteArray synth = "\"SoundFont\"=\"" + soundFont +
                             "\"\n\"AudioDriver\"=\"file\"\n\"AudioFile\"=\"%WAV%\"\n"
                             "\"LoopCount\"=\"9\"\n\"FadeOut\"=\"0\"\n";
    std::printf("%s, %d s\n", soundFont.constData(), seconds);

    const QString looping = dir.path() + QStringLiteral("/loop.mid");
    writeFile(looping, song(1, true));
    ProgramRun loopRun(nullptr, listStoreOf(looping), synth);
    const double loopCpu = play(loopRun, seconds);
    const std::vector<Onset> heard = onsetsOf(Wav::read(loopRun.wav()), kC, kG);
    std::vector<double> jumps, changes, within;
    int steps = 0;
    for (size_t i = 1; i < heard.size(); ++i) {
        const double d = heard[i].ms - heard[i - 1].ms - kHalfMs;
        if (heard[i - 1].first && !heard[i].first)
            within.push_back(d);
        else if (!heard[i - 1].first && heard[i].first)
            (++steps % 9 == 0 ? changes : jumps).push_back(d);
    }
    std::printf("file driver (WAV):\n");
    printSpread("added at a jump back (target: at most one period, 1.45 ms)", jumps);
    printSpread("added at a song change", changes);
    printSpread("the same half second inside the loop", within);

    const QString written = dir.path() + QStringLiteral("/written.mid");
    writeFile(written, song(seconds + 5, false));
    ProgramRun writtenRun(nullptr, listStoreOf(written), synth);
    const double writtenCpu = play(writtenRun, seconds);
    std::printf("processor over %d s: looping %.2f s, written out %.2f s (%.2f times)\n", seconds,
                loopCpu, writtenCpu, writtenCpu > 0 ? loopCpu / writtenCpu : 0.0);
    return 0;
}
