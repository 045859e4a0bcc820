// The built program under Xvfb with a window manager and a tray host, with TimGM6mb.sf2 (6 MB)
// and FluidR3_GM.sf2 (148 MB):
//   1. time from launch to the main window shown, and to the first note heard with auto-start
//      (the "file" driver: the note's place in the WAV says when it sounded), median of the
//      rounds, the two SoundFonts taking turns;
//   2. what the SoundFont's load costs, made in this process as the loader makes it: processor
//      time (what competes with the window for a busy processor) and wall time;
//   3. peak memory (VmHWM) while playing a real song for a while, against FluidSynth's
//      command-line player playing the same song with the same SoundFont, both into a private
//      PulseAudio server; and the memory each holds of its own (RssAnon: not the libraries,
//      which a desktop shares between programs).
//
//   bench_startup [rounds] [seconds of play]   (default: 15 rounds, 20 s)
#include "ProgramRun.h"
#include "PulseServer.h"
#include "SmfWriter.h"
#include "SoundFontLoader.h"
#include "TestApp.h"
#include "WavReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

namespace {

const QByteArray kSoundFonts[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2",
                                  "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
const QString kSong = QStringLiteral("/usr/share/games/openttd/baseset/openmsx/tttheme2.mid");

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[size_t(q * double(v.size() - 1) + 0.5)];
}

double median(const std::vector<double>& v)
{
    return quantile(v, 0.5);
}

QByteArray fileOutput(const QByteArray& soundFont)
{
    return "\"SoundFont\"=\"" + soundFont + "\"\n\"AudioDriver\"=\"file\"\n\"AudioFile\"=\"%WAV%\"\n";
}

double launchToShown(const XSession& x, const QByteArray& soundFont)
{
    ProgramRun run(&x, {}, fileOutput(soundFont));
    QElapsedTimer t;
    t.start();
    run.start();
    const QString w = x.waitForWindow(QStringLiteral("Zuvola version 1.06"), 20000);
    while (!w.isEmpty() && !x.isViewable(w) && t.elapsed() < 20000)
        QThread::msleep(1);
    return double(t.elapsed());
}

double launchToFirstNote(const XSession& x, const QByteArray& soundFont, const QString& song)
{
    ProgramRun run(&x,
                   "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n"
                   "\"AutoRun\"=\"1\"\n"
                   "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n"
                   "\"FileCount\"=\"1\"\n\"FILE0\"=\"" +
                       song.toUtf8() + "\"\n",
                   fileOutput(soundFont));
    QElapsedTimer t;
    t.start();
    run.start();
    // The file output starts with the song, so the sound's place in the WAV says when the
    // first note came after the output started.
    while (run.wavFrames() == 0 && t.elapsed() < 20000)
        QThread::msleep(1);
    const double outputStarted = double(t.elapsed());
    QThread::msleep(300);
    const Wav wav = Wav::read(run.wav());
    const auto runs = wav.soundRuns(0.001f, 10);
    return runs.empty() ? -1 : outputStarted + wav.ms(runs.front().first);
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Memory
{
    long long peakKb = -1, anonKb = -1;
};

Memory memoryOf(qint64 pid)
{
    Memory m;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n')) {
            const long long kb = line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
            if (line.startsWith("VmHWM:"))
                m.peakKb = kb;
            else if (line.startsWith("RssAnon:"))
                m.anonKb = kb;
        }
    return m;
}

// Plays the song for the given seconds; the memory then, or none when no music came.
Memory whilePlaying(QProcess& process, const PulseServer& server, int seconds)
{
    if (!TestApp::waitFor([&] { return server.recorded().anySound(0.01f); }, 30000))
        return {};
    TestApp::processFor(seconds * 1000);
    return process.state() == QProcess::Running ? memoryOf(process.processId()) : Memory{};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const int playSeconds = argc > 2 ? std::atoi(argv[2]) : 20;
    XSession x(true);
    if (!x.ok()) {
        std::printf("no X server\n");
        return 0;
    }
    QTemporaryDir songs;
    const QString note = songs.path() + QStringLiteral("/a.mid");
    writeFile(note, makeOneNoteSmf(2000));

    std::vector<double> shown[2], firstNote[2];
    for (int round = 0; round < rounds; ++round)
        for (int s = 0; s < 2; ++s) {
            shown[s].push_back(launchToShown(x, kSoundFonts[s]));
            firstNote[s].push_back(launchToFirstNote(x, kSoundFonts[s], note));
        }
    for (int s = 0; s < 2; ++s)
        std::printf("%s: launch to main window shown %.0f ms (quartiles %.0f to %.0f); to the "
                    "first note with auto-start %.0f ms (%.0f to %.0f); medians of %d\n",
                    kSoundFonts[s].constData(), median(shown[s]), quantile(shown[s], 0.25),
                    quantile(shown[s], 0.75), median(firstNote[s]), quantile(firstNote[s], 0.25),
                    quantile(firstNote[s], 0.75), rounds);
    std::printf("window shown: FluidR3_GM %+.0f ms against TimGM6mb (target: within 20 ms)\n",
                median(shown[1]) - median(shown[0]));

    for (const QByteArray& soundFont : kSoundFonts) {
        std::vector<double> cpu, wall;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer t;
            t.start();
            const double before = threadCpuMs();
            LoadedSynth made = SoundFontLoader::make(soundFont, 0.5f);
            cpu.push_back(threadCpuMs() - before);
            wall.push_back(double(t.nsecsElapsed()) / 1e6);
            made.free();
        }
        std::printf("%s: the load takes %.1f ms of processor time, %.1f ms in all (medians)\n",
                    soundFont.constData(), median(cpu), median(wall));
    }

    if (!QFile::exists(kSong)) {
        std::printf("no %s (openttd-openmsx)\n", qPrintable(kSong));
        return 0;
    }
    for (const QByteArray& soundFont : kSoundFonts) {
        Memory ours, theirs;
        {
            PulseServer server;
            if (!server.start() || !server.startRecording()) {
                std::printf("no PulseAudio server\n");
                return 0;
            }
            ProgramRun run(&x, {}, "\"SoundFont\"=\"" + soundFont + "\"\n");
            const QProcessEnvironment env = server.clientEnvironment();
            for (const QString& name : env.keys())
                run.setEnv(name, env.value(name));
            run.start({kSong});
            ours = whilePlaying(run.process(), server, playSeconds);
            run.endsCleanly();
        }
        {
            PulseServer server;
            if (!server.start() || !server.startRecording())
                return 0;
            QProcess fluidsynth;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(server.clientEnvironment());
            fluidsynth.setProcessEnvironment(env);
            fluidsynth.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            fluidsynth.start(QStringLiteral("fluidsynth"),
                             {QStringLiteral("-ni"), QStringLiteral("-q"), QStringLiteral("-a"),
                              QStringLiteral("pulseaudio"), QString::fromUtf8(soundFont), kSong});
            if (fluidsynth.waitForStarted())
                theirs = whilePlaying(fluidsynth, server, playSeconds);
            fluidsynth.kill();
            fluidsynth.waitForFinished();
        }
        std::printf("%s, %s for %d s: peak memory zuvola %lld KiB, fluidsynth -ni %lld KiB: %.2f "
                    "of it (target: at most 0.5); its own (RssAnon) %lld KiB against %lld KiB: "
                    "%.2f\n",
                    soundFont.constData(), qPrintable(QFileInfo(kSong).fileName()), playSeconds,
                    ours.peakKb, theirs.peakKb,
                    theirs.peakKb > 0 ? double(ours.peakKb) / double(theirs.peakKb) : 0.0,
                    ours.anonKb, theirs.anonKb,
                    theirs.anonKb > 0 ? double(ours.anonKb) / double(theirs.anonKb) : 0.0);
    }
    return 0;
}
