// The silence a song change adds, heard from outside the built program. One song of one second
// is the whole list, so the chain plays it again and again: a 100 ms C at its start, a 100 ms
// G half a second later, then the song's own silence to its end. Each note's onset is found in
// what came out and told by its pitch. From a G to the next song's C is half a second plus the
// added gap; from a C to the G of the same song is half a second plus nothing, which shows
// what the output itself adds (a sound server that ran dry inserts silence).
//   1. the "file" driver: the WAV the program writes in real time, period by period;
//   2. the automatic output (pulseaudio) into a private PulseAudio server, and into a private
//      PipeWire through its PulseAudio service, each recorded from its sink's monitor.
//
//   bench_gap [seconds] [SoundFont]   (default: 30 s of songs, FluidR3_GM.sf2)
#include "HeardOnsets.h"
#include "ProgramRun.h"
#include "PulseServer.h"
#include "SmfWriter.h"
#include "TestApp.h"

#include <QCoreApplication>
#include <cstdio>
#include <vector>

namespace {

constexpr double kHalfMs = 500;
constexpr double kC = 523.25, kG = 783.99; // keys 72 and 79

void report(const char* what, const Wav& wav)
{
    const std::vector<Onset> heard = onsetsOf(wav, kC, kG);
    std::vector<double> added, within;
    for (size_t i = 1; i < heard.size(); ++i) {
        const double d = heard[i].ms - heard[i - 1].ms - kHalfMs;
        if (!heard[i - 1].first && heard[i].first)
            added.push_back(d);
        else if (heard[i - 1].first && !heard[i].first)
            within.push_back(d);
    }
    std::printf("%s:\n", what);
    printSpread("added gap at a song change (target: at most 2 ms)", added);
    printSpread("the same half second inside a song (0 when the output adds nothing)", within);
}

void playFor(ProgramRun& run, int seconds)
{
    run.start();
    TestApp::processFor(seconds * 1000);
    run.endsCleanly();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const QByteArray soundFont =
        argc > 2 ? QByteArray(argv[2]) : QByteArray("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    XSession x(true);
    if (!x.ok()) {
        std::printf("no X server\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString song = dir.path() + QStringLiteral("/one.mid");
    writeFile(song, makeSmf({{0, 96, 72, 100, 0, 0}, {480, 96, 79, 100, 0, 0}}, 384));
    std::printf("%s, %d s of one-second songs\n", soundFont.constData(), seconds);

    {
        ProgramRun run(&x, listStoreOf(song),
                       "\"SoundFont\"=\"" + soundFont +
                           "\"\n\"AudioDriver\"=\"file\"\n\"AudioFile\"=\"%WAV%\"\n");
        playFor(run, seconds);
        report("file driver (WAV)", Wav::read(run.wav()));
    }
    for (const auto kind : {PulseServer::Kind::PulseAudio, PulseServer::Kind::PipeWire}) {
        PulseServer server(kind);
        if (!server.start() || !server.startRecording()) {
            std::printf("no %s server\n", PulseServer::name(kind));
            continue;
        }
        ProgramRun run(&x, listStoreOf(song), "\"SoundFont\"=\"" + soundFont + "\"\n");
        const QProcessEnvironment env = server.clientEnvironment();
        for (const QString& name : env.keys())
            run.setEnv(name, env.value(name));
        playFor(run, seconds);
        report(qPrintable(
                   QStringLiteral("%1 sink's monitor").arg(QLatin1String(PulseServer::name(kind)))),
               server.recorded());
    }
    return 0;
}
