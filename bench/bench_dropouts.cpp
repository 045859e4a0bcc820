// Drop-outs: music that never rests (an organ chord held through songs of 20 s chained one to
// the next) heard from a private sound server's monitor while two busy processes take both
// cores, as a build does on a developer's desktop. Every stretch of 1 ms or more of silence
// between the first and the last sound is a drop-out (a chord change at a song change is none:
// the organ's release bridges the block between them). Played by the built program as a
// desktop user runs it (no real-time rights: CAP_SYS_NICE dropped, RLIMIT_RTPRIO 0), then by
// FluidSynth's own command with its defaults, through PulseAudio and through PipeWire's
// PulseAudio service. The desktop's RealtimeKit runs beside them (a private one, where rtkit is
// installed): a desktop user's program may ask it for real-time scheduling, as Zuvola does.
//
//   bench_dropouts [seconds] [pulseaudio|pipewire] [zuvola]
//       (default: 600 s each, both servers, both players; "zuvola": Zuvola only)
#include "BenchSupport.h"
#include "HeardOnsets.h"
#include "ProgramRun.h"
#include "PulseServer.h"
#include "RealtimeKitService.h"
#include "SmfWriter.h"
#include "TestApp.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <cmath>
#include <cstdio>
#include <linux/capability.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kSongSeconds = 20;
const QByteArray kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

QByteArray chordSong()
{
    const int ticks = kSongSeconds * 960; // 120 beats a minute, 480 ticks a beat
    std::vector<SmfNote> notes;
    for (int key : {48, 55, 60, 64, 67})
        notes.push_back({0, ticks, key, 90, 19, 0});
    return makeSmf(notes);
}

struct Dropouts
{
    std::vector<double> atMs; // where each began, from the first sound
    std::vector<double> lengthMs;
    QDateTime firstSound; // when the first sound was recorded
    int count = 0;
    double silentMs = 0;
    double heardMs = 0;
};

// recordedAt: when the server began recording.
Dropouts dropoutsIn(const Wav& wav, const QDateTime& recordedAt)
{
    Dropouts d;
    size_t first = 0, last = wav.level.size();
    while (first < last && wav.level[first] < 0.01f)
        ++first;
    while (last > first && wav.level[last - 1] < 0.01f)
        --last;
    const size_t ms = size_t(wav.rate / 1000);
    size_t run = 0;
    for (size_t i = first; i < last; ++i) {
        if (wav.level[i] < 0.0005f) {
            ++run;
            continue;
        }
        if (run >= ms) {
            d.atMs.push_back(wav.ms(i - run - first));
            d.lengthMs.push_back(wav.ms(run));
            ++d.count;
            d.silentMs += wav.ms(run);
        }
        run = 0;
    }
    d.heardMs = wav.ms(last - first);
    d.firstSound = recordedAt.addMSecs(qint64(wav.ms(first)));
    return d;
}

void report(const char* who, const Dropouts& d)
{
    // Near a song change (within a second of where a song of the chain starts): the hand-over,
    // the next song's sounds being held; elsewhere: the render itself starved.
    int nearChange = 0;
    for (double at : d.atMs) {
        const double into = std::fmod(at, kSongSeconds * 1000.0);
        if (into < 1000 || into > kSongSeconds * 1000.0 - 1000)
            ++nearChange;
    }
    std::printf("  %-40s %4d drop-outs (%d near a song change), %7.1f ms of silence in %.0f s\n",
                who, d.count, nearChange, d.silentMs, d.heardMs / 1000);
    // When each happened, to set beside what else the machine did then.
    for (size_t i = 0; i < d.atMs.size() && i < 20; ++i)
        std::printf(
            "    at %s, %.0f ms\n",
            qPrintable(
                d.firstSound.addMSecs(qint64(d.atMs[i])).toString(QStringLiteral("HH:mm:ss.zzz"))),
            d.lengthMs[i]);
    std::fflush(stdout);
}

// In a player's process before it runs: what a desktop user's program gets, no real-time
// scheduling for its audio thread. The servers keep their own.
void withoutRealTime()
{
    prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
}

void measure(const XSession& x, PulseServer::Kind kind, int seconds, const QString& folder,
             const QStringList& songs, bool fluidSynthToo)
{
    std::printf("%s, %d s each, two busy processes:\n", PulseServer::name(kind), seconds);
    PulseServer server(kind);
    if (!server.start()) {
        std::printf("  the server did not start\n");
        return;
    }
    const QProcessEnvironment env = server.clientEnvironment();
    {
        const QDateTime recordedAt = QDateTime::currentDateTimeUtc();
        server.startRecording();
        ProgramRun run(&x,
                       "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n"
                       "\"AutoRun\"=\"1\"\n\"IsDir\"=\"1\"\n\"DirName\"=\"" +
                           folder.toUtf8() + "\"\n",
                       "\"SoundFont\"=\"" + kSoundFont + "\"\n\"EvenLoudness\"=\"0\"\n");
        for (const QString& name : env.keys())
            run.setEnv(name, env.value(name));
        run.process().setChildProcessModifier(withoutRealTime);
        const BusyProcesses busy;
        run.start();
        TestApp::processFor(seconds * 1000);
        run.endsCleanly();
        report("Zuvola", dropoutsIn(server.recorded(), recordedAt));
    }
    if (fluidSynthToo) {
        const QDateTime recordedAt = QDateTime::currentDateTimeUtc();
        server.startRecording();
        const BusyProcesses busy;
        QProcess fluidsynth;
        QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
        all.insert(env);
        fluidsynth.setProcessEnvironment(all);
        fluidsynth.setChildProcessModifier(withoutRealTime);
        fluidsynth.start(QStringLiteral("fluidsynth"),
                         QStringList{QStringLiteral("-ni"), QStringLiteral("-q"),
                                     QStringLiteral("-a"), QStringLiteral("pulseaudio"),
                                     QString::fromUtf8(kSoundFont)} +
                             songs);
        TestApp::processFor(seconds * 1000);
        fluidsynth.kill();
        fluidsynth.waitForFinished();
        report("fluidsynth -a pulseaudio (its defaults)",
               dropoutsIn(server.recorded(), recordedAt));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const QString which = argc > 2 ? QString::fromUtf8(argv[2]) : QString();
    const bool fluidSynthToo = !(argc > 3 && QByteArray(argv[3]) == "zuvola");
    const RealtimeKitService rtkit;
    if (rtkit.ok())
        rtkit.useInThisProcess(); // the servers and players started from here find it
    std::printf("RealtimeKit: %s\n", rtkit.ok() ? "running" : "none");
    XSession x(true);
    if (!x.ok()) {
        std::printf("no X server\n");
        return 0;
    }
    QTemporaryDir dir;
    QStringList songs;
    for (int i = 0; i * kSongSeconds < seconds + kSongSeconds; ++i) {
        songs << dir.path() + QStringLiteral("/chord%1.mid").arg(i);
        writeFile(songs.back(), chordSong());
    }
    for (const auto kind : {PulseServer::Kind::PulseAudio, PulseServer::Kind::PipeWire})
        if (which.isEmpty() ||
            which.compare(QLatin1String(PulseServer::name(kind)), Qt::CaseInsensitive) == 0)
            measure(x, kind, seconds, dir.path(), songs, fluidSynthToo);
    return 0;
}
