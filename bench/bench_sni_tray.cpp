// What the tray's animation costs over the session bus: a minute of play (or the seconds
// given) with a StatusNotifierItem host that fetches every frame's pictures, as panels do,
// against the same play with no tray. Processor time of the program and of the bus daemon.
#include "BenchSupport.h"
#include "PrivateBus.h"
#include "ProgramRun.h"
#include "SmfWriter.h"
#include "TestApp.h"
#include "TrayHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

struct Costs
{
    double program = 0, daemon = 0, seconds = 0;
};

// The program playing one long held note from start-up, measured over `seconds`.
Costs measure(int seconds, bool overBus)
{
    PrivateBus bus;
    QDBusConnection connection = bus.connect(QStringLiteral("host"));
    TrayHost host(connection);
    host.setFetchPictures(true);
    if (overBus)
        host.start();
    QTemporaryDir songs;
    const QString song = songs.path() + QStringLiteral("/long.mid");
    writeFile(song, makeOneNoteSmf((seconds + 10) * 1000, 60, 19));
    ProgramRun run(nullptr, "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n"
                            "\"AutoRun\"=\"1\"\n"
                            "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n"
                            "\"FileCount\"=\"1\"\n\"FILE0\"=\"" +
                                song.toUtf8() + "\"\n");
    if (overBus)
        run.setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    run.start();
    if (overBus && !TestApp::waitFor([&] { return !host.items().isEmpty(); }, 15000))
        std::printf("the icon never registered\n");
    TestApp::processFor(2000);
    const ProcStat p0 = ProcStat::of(run.process().processId()), d0 = ProcStat::of(bus.pid());
    const int fetched0 = host.picturesFetched();
    QElapsedTimer t;
    t.start();
    TestApp::processFor(seconds * 1000);
    const ProcStat p1 = ProcStat::of(run.process().processId()), d1 = ProcStat::of(bus.pid());
    Costs c{p1.cpuSeconds - p0.cpuSeconds, d1.cpuSeconds - d0.cpuSeconds,
            double(t.elapsed()) / 1000};
    if (overBus)
        std::printf("frames the host fetched: %.1f a second\n",
                    (host.picturesFetched() - fetched0) / c.seconds);
    run.process().terminate();
    run.process().waitForFinished(10000);
    QDBusConnection::disconnectFromBus(QStringLiteral("host"));
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const Costs bus = measure(seconds, true);
    const Costs none = measure(seconds, false);
    auto perMinute = [](double cpu, double s) { return 60 * cpu / s; };
    std::printf("over the D-Bus tray, per minute of play: program %.3f s, bus daemon %.3f s\n",
                perMinute(bus.program, bus.seconds), perMinute(bus.daemon, bus.seconds));
    std::printf("no tray, per minute of play: program %.3f s\n",
                perMinute(none.program, none.seconds));
    const double tray = perMinute(bus.program, bus.seconds) -
                        perMinute(none.program, none.seconds) + perMinute(bus.daemon, bus.seconds);
    std::printf("the tray's animation: %.3f s a minute, %.3f %% of one core (target: under 1 %%)\n",
                tray, 100 * tray / 60);
    return 0;
}
