// How soon a stop and a new volume are heard: the built program holds an organ chord into a
// private sound server, the desktop's media controls (playerctl, MPRIS) stop it or turn it
// down, and the sink's monitor tells when the sound fell silent or to the new level. Counted
// from the frames recorded when the call was made, so a figure includes up to the recorder's
// own 50 ms of latency.
//
//   bench_stop [times]   (default: 5 of each, through PulseAudio and through PipeWire)
#include "PrivateBus.h"
#include "ProgramRun.h"
#include "PulseServer.h"
#include "SmfWriter.h"
#include "TestApp.h"

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QByteArray chordSong()
{
    std::vector<SmfNote> notes;
    for (int key : {48, 55, 60, 64, 67})
        notes.push_back({0, 60 * 960, key, 90, 19, 0});
    return makeSmf(notes);
}

bool playerctl(const PrivateBus& bus, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("playerctl"),
            QStringList{QStringLiteral("-p"), QStringLiteral("zuvola")} + args);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

// The mean level of the 20 ms from frame at.
double levelAt(const Wav& wav, size_t at)
{
    const size_t n = size_t(wav.rate / 50);
    double sum = 0;
    for (size_t i = at; i < at + n && i < wav.level.size(); ++i)
        sum += wav.level[i];
    return sum / double(n);
}

// Milliseconds from frame `from` to the first 20 ms whose level is below `below`, or -1.
double heardAfter(const Wav& wav, size_t from, double below)
{
    for (size_t at = from; at + size_t(wav.rate / 50) < wav.level.size(); at += 16)
        if (levelAt(wav, at) < below)
            return wav.ms(at - from);
    return -1;
}

void printSpread(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        std::printf("  %s: none heard\n", what);
        return;
    }
    std::printf("  %s over %zu: median %.0f ms, least %.0f, worst %.0f\n", what, ms.size(),
                ms[ms.size() / 2], ms.front(), ms.back());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int times = argc > 1 ? std::atoi(argv[1]) : 5;
    XSession x(true);
    if (!x.ok()) {
        std::printf("no X server\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString song = dir.path() + QStringLiteral("/chord.mid");
    writeFile(song, chordSong());
    for (const auto kind : {PulseServer::Kind::PulseAudio, PulseServer::Kind::PipeWire}) {
        std::printf("%s:\n", PulseServer::name(kind));
        PulseServer server(kind);
        PrivateBus bus;
        if (!server.start() || !bus.ok()) {
            std::printf("  the server did not start\n");
            continue;
        }
        ProgramRun run(&x, {}, "\"EvenLoudness\"=\"0\"\n");
        const QProcessEnvironment env = server.clientEnvironment();
        for (const QString& name : env.keys())
            run.setEnv(name, env.value(name));
        run.setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        run.start({song});
        std::vector<double> stops, downs;
        for (int i = 0; i < times; ++i) {
            server.startRecording();
            playerctl(bus, {QStringLiteral("volume"), QStringLiteral("1.0")});
            playerctl(bus, {QStringLiteral("play")});
            TestApp::processFor(2000);
            // Turned down to a tenth of the volume: a hundredth of the gain.
            Wav wav = server.recorded();
            const double loud = levelAt(wav, wav.level.size() - size_t(wav.rate / 2));
            size_t from = size_t(server.recordedFrames());
            playerctl(bus, {QStringLiteral("volume"), QStringLiteral("0.1")});
            TestApp::processFor(1000);
            downs.push_back(heardAfter(server.recorded(), from, loud / 10));
            from = size_t(server.recordedFrames());
            playerctl(bus, {QStringLiteral("stop")});
            TestApp::processFor(1000);
            stops.push_back(heardAfter(server.recorded(), from, 0.0005));
        }
        printSpread("stop heard", stops);
        printSpread("volume to a tenth heard", downs);
        run.endsCleanly();
    }
    return 0;
}
