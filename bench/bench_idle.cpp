// Processor time and wake-ups over ten seconds while nothing plays: the built program just
// started, and this process after playing a song and stopping it.
#include "Application.h"
#include "BenchSupport.h"
#include "SmfWriter.h"
#include "SynthEngine.h"
#include "TMediaPlayer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

// Waits in an event loop rather than sleeping, so timers and queued events of this process's
// player are still handled.
void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Takes a before b: 0.005 s of processor time over 10 s prints as 0.050 %.
void print(const char* what, const ProcStat& a, const ProcStat& b, double seconds)
{
    std::printf("%s: %.3f %% of a core, %.1f wake-ups a second (target: under 0.1 %%)\n", what,
                100 * (b.cpuSeconds - a.cpuSeconds) / seconds,
                double(b.wakeups - a.wakeups) / seconds);
}

} // namespace

int main(int argc, char** argv)
{
    OffscreenApp app(argc, argv);
    // Built before the program starts, so that the child inherits its temporary folder.
    BenchEnv env;

    QProcess program;
    program.start(QStringLiteral(ZUVOLA_EXE), {});
    program.waitForStarted();
    // Keeps the work of starting up out of the first reading.
    QThread::sleep(3);
    const ProcStat p0 = ProcStat::of(program.processId());
    QThread::sleep(10);
    const ProcStat p1 = ProcStat::of(program.processId());
    print("the program, started and idle", p0, p1, 10);
    program.kill();
    program.waitForFinished();

    const QString song = env.file(QStringLiteral("song.mid"));
    writeFile(song, makeOneNoteSmf(1000));
    TMediaPlayer player;
    player.FileName = song;
    player.Open();
    player.setNotify(true);
    player.Play();
    runEventsFor(500);
    player.Stop();
    // Outlasts the engine's grace period by half a second, so the ten seconds measured begin after
    // it.
    runEventsFor(SynthEngine::kIdleGraceMs + 500);
    const ProcStat s0 = ProcStat::self();
    // Events keep running while measuring, so any timer still firing in this process shows up in
    // the figures.
    runEventsFor(10000);
    const ProcStat s1 = ProcStat::self();
    print("a player stopped after a song", s0, s1, 10);
    return 0;
}
