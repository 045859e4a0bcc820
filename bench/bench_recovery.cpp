// The music's return after the sound server's: the built program plays a long song through its
// automatic output into a private PulseAudio server; the server is killed (as a crash would end
// it), started again after a while, and the time from its answering again to music in its
// sink's monitor is taken, for several lengths of the outage. On a fresh server the recorder's
// first samples come two seconds late, so the music's time is read from the recording's own
// timeline: once samples flow, the recording's start is now less its length (the recorder runs
// at most 50 ms behind), and the music came that much after it as there are frames before its
// first sound.
//
// For comparison, the same is taken for a client that plays a tone from the moment a freshly
// started server answers (pacat): what the server itself takes before anything is heard.
//
//   bench_recovery [outage seconds...]   (default: 0.5 2 4 8 15)
#include "ProgramRun.h"
#include "PulseServer.h"
#include "SmfWriter.h"
#include "TestApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double kRate = 44100; // the test server's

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

// Milliseconds from the recording's start to its first sound, or -1.
double firstSoundMs(const PulseServer& server)
{
    const Wav wav = server.recorded();
    for (size_t i = 0; i < wav.level.size(); ++i)
        if (wav.level[i] > 0.01f)
            return wav.ms(i);
    return -1;
}

// Once the monitor's samples flow: the milliseconds from `since`'s start to the first sound.
double soundAfter(const PulseServer& server, const QElapsedTimer& since)
{
    TestApp::processFor(500); // samples flowing steadily
    const double now = double(since.nsecsElapsed()) / 1e6;
    const double recordingStart = now - 1000.0 * double(server.recordedFrames()) / kRate;
    const double first = firstSoundMs(server);
    return first < 0 ? -1 : recordingStart + first;
}

// A client that plays a tone from the moment the server answers.
double perfectClient(const QString& dir)
{
    QByteArray tone;
    for (int i = 0; i < int(kRate) * 10; ++i) {
        const auto v = qint16(8000 * std::sin(2 * M_PI * 440 * i / kRate));
        for (int channel = 0; channel < 2; ++channel)
            tone.append(reinterpret_cast<const char*>(&v), 2);
    }
    const QString file = dir + QStringLiteral("/tone.raw");
    writeFile(file, tone);
    PulseServer server;
    if (!server.start())
        return -1;
    QElapsedTimer sinceAnswer;
    sinceAnswer.start();
    QProcess pacat;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(server.clientEnvironment());
    pacat.setProcessEnvironment(env);
    pacat.setStandardInputFile(file);
    pacat.start(QStringLiteral("pacat"),
                {QStringLiteral("--playback"), QStringLiteral("--raw"),
                 QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                 QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")});
    double ms = -1;
    if (server.startRecording() && TestApp::waitFor([&] { return musicIn(server); }, 30000))
        ms = soundAfter(server, sinceAnswer);
    pacat.kill();
    pacat.waitForFinished();
    return ms;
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
        if (TestApp::waitFor([&] { return musicIn(server); }, 30000))
            std::printf("outage %4.1f s: music in the sink %4.0f ms after the server answered "
                        "(target: under 2000 ms)\n",
                        outage, soundAfter(server, sinceReturn));
        else
            std::printf("outage %4.1f s: no music within 30 s of the server's return\n", outage);
        std::fflush(stdout);
        run.endsCleanly();
    }
    QTemporaryDir dir;
    std::printf("a tone played from the moment a fresh server answers: in the sink %.0f ms after "
                "(the server's own start)\n",
                perfectClient(dir.path()));
    std::printf("(the recorder runs up to 50 ms behind: the figures may be that much late)\n");
    return 0;
}
