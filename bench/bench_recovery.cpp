// The music's return after the sound server's: the built program plays a long song through its
// automatic output into a private PulseAudio server; the server is killed (as a crash would end
// it), started again after a while, and the time from its answering again to music in its
// sink's monitor is taken, for several lengths of the outage.
//
//   bench_recovery [outage seconds...]   (default: 0.5 2 4 8 15)
#include "ProgramRun.h"
#include "PulseServer.h"
#include "SmfWriter.h"
#include "TestApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <vector>

namespace {

// Five minutes of piano notes, four a second, each running into the next: never silent.
QByteArray longSong()
{
    std::vector<SmfNote> notes;
    for (int i = 0; i < 1200; ++i)
        notes.push_back({i * 240, 300, 60 + i % 12, 100, 0, 0});
    return makeSmf(notes);
}

bool musicIn(const PulseServer& server)
{
    return server.recorded().anySound(0.01f);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<double> outages;
    for (int i = 1; i < argc; ++i)
        outages.push_back(std::atof(argv[i]));
    if (outages.empty())
        outages = {0.5, 2, 4, 8, 15};

    for (double outage : outages) {
        PulseServer server;
        if (!server.start() || !server.startRecording()) {
            std::printf("no PulseAudio server\n");
            return 0;
        }
        ProgramRun run(nullptr, {}, "\"SoundFont\"=\"/usr/share/sounds/sf2/FluidR3_GM.sf2\"\n");
        const QProcessEnvironment env = server.clientEnvironment();
        for (const QString& name : env.keys())
            run.setEnv(name, env.value(name));
        const QString song = run.dir() + QStringLiteral("/long.mid");
        writeFile(song, longSong());
        run.start({song});
        if (!TestApp::waitFor([&] { return musicIn(server); }, 30000)) {
            std::printf("outage %.1f s: no music before it\n", outage);
            continue;
        }
        TestApp::processFor(1000);
        server.kill();
        TestApp::processFor(int(outage * 1000));
        // start() returns once the server answers a client.
        const bool back = server.start();
        QElapsedTimer sinceReturn;
        sinceReturn.start();
        if (!back || !server.startRecording()) {
            std::printf("outage %.1f s: the server did not come back\n", outage);
            continue;
        }
        const bool music = TestApp::waitFor([&] { return musicIn(server); }, 30000);
        const double ms = double(sinceReturn.elapsed());
        if (music)
            std::printf("outage %4.1f s: music in the sink %4.0f ms after the server answered "
                        "(target: under 2000 ms)\n",
                        outage, ms);
        else
            std::printf("outage %4.1f s: no music within 30 s of the server's return\n", outage);
        std::fflush(stdout);
        run.endsCleanly();
    }
    std::printf("(polled every few ms; the recorder adds up to 50 ms)\n");
    return 0;
}
