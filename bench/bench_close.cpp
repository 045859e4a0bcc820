// The time from closing the program to its process's end, as a user closing a tray program
// waits for it: the built program under Xvfb with openbox, playing a song through its
// automatic output into a private PulseAudio, a list of 2,000 songs to save. Alt+F4 is the
// window manager's close request, as the close button's is; the settings are saved on the way
// out (the list is checked in the store afterwards). Nothing records the sink: with a reader of
// its monitor, the server takes the program's audio at once and the delay at the end hides.
//
//   bench_close [rounds]   (default 10)
#include "ProgramRun.h"
#include "PulseServer.h"
#include "RegistryStore.h"
#include "SmfWriter.h"
#include "TestApp.h"
#include "XSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A minute of piano notes, four a second.
QByteArray longSong()
{
    std::vector<SmfNote> notes;
    for (int i = 0; i < 240; ++i)
        notes.push_back({i * 240, 200, 60 + i % 12, 100, 0, 0});
    return makeSmf(notes);
}

// The program's stream is on the server and not corked: music is on its way.
bool playing(const PulseServer& server)
{
    return server.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")})
        .contains(QStringLiteral("Corked: no"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    XSession x;
    PulseServer server;
    if (!x.ok() || !server.start()) {
        std::printf("no X server or no PulseAudio server\n");
        return 0;
    }
    std::vector<double> times;
    int saved = 0;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir songs;
        const QString song = songs.path() + QStringLiteral("/long.mid");
        writeFile(song, longSong());
        QByteArray list = "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n"
                          "\"FileCount\"=\"2000\"\n";
        for (int i = 0; i < 2000; ++i)
            list += "\"FILE" + QByteArray::number(i) + "\"=\"" + song.toUtf8() + "\"\n";
        ProgramRun run(&x, list, "\"SoundFont\"=\"/usr/share/sounds/sf2/TimGM6mb.sf2\"\n");
        const QProcessEnvironment env = server.clientEnvironment();
        for (const QString& name : env.keys())
            run.setEnv(name, env.value(name));
        run.start({song});
        const QString w = x.waitForShownWindow(QStringLiteral("Zuvola version 1.06"));
        if (w.isEmpty() || !TestApp::waitFor([&] { return playing(server); }, 30000)) {
            std::printf("round %d: no music\n", round);
            continue;
        }
        TestApp::processFor(3000);
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), w});
        QElapsedTimer clock;
        clock.start();
        x.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
        if (!run.process().waitForFinished(10000)) {
            std::printf("round %d: not ended within 10 s\n", round);
            continue;
        }
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        RegistryStore store(run.storePath());
        const auto count = store.value("Software\\Mirokuza\\Zuvola\\List", "FileCount");
        saved += count && count->data.startsWith("2000");
    }
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    std::printf("close to the process's end, %zu rounds: median %.0f ms, worst %.0f ms (target: "
                "at most 300 ms); the list of 2,000 saved in %d of them\n",
                times.size(), times[times.size() / 2], times.back(), saved);
    return 0;
}
