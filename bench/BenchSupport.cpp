/*
 * Gives benchmarks a throwaway settings folder, generated or installed songs, a steady load and
 * readings of what a process used. Both set-up types put their folder in the environment first,
 * then reset the current user's store and only afterwards go on to use it. ProcStat holds running
 * totals, so a cost is the difference between two readings. onsetAfter searches a finished WAV for
 * sound.
 */
#include "BenchSupport.h"

#include "Application.h"

#include "RegistryStore.h"
#include "SmfWriter.h"
#include "WavReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <unistd.h>

OffscreenApp::OffscreenApp(int& argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    qputenv("XDG_CACHE_HOME", m_config.path().toUtf8());
    RegistryStore::resetCurrentUser();
    m_app = std::make_unique<Application>(argc, argv);
}

// Defined here because unique_ptr needs the complete Application to delete it. Members go in
// reverse order, so the application is gone before its folder is removed.
OffscreenApp::~OffscreenApp() = default;

BenchEnv::BenchEnv()
{
    // Replaces the folder an earlier OffscreenApp set; processes started afterwards inherit this
    // one.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    qputenv("XDG_CACHE_HOME", dir.path().toUtf8());
    RegistryStore::resetCurrentUser();
    RegistryStore& store = RegistryStore::currentUser();
    store.createKey("Software\\ZuvolaPlatform\\Synth");
    store.setValue("Software\\ZuvolaPlatform\\Synth", "AudioDriver", RegValue::text("file"));
    useWav(QStringLiteral("out.wav"));
}

void BenchEnv::useWav(const QString& name)
{
    wav = file(name);
    RegistryStore& store = RegistryStore::currentUser();
    store.setValue("Software\\ZuvolaPlatform\\Synth", "AudioFile", RegValue::text(wav.toUtf8()));
    store.flush();
}

ProcStat ProcStat::of(long long pid)
{
    ProcStat s;
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    // schedstat counts each thread's time on a processor in nanoseconds.
    for (const QString& task :
         QDir(base + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = base + QStringLiteral("/task/") + task;
        QFile sched(dir + QStringLiteral("/schedstat"));
        // The first field is the running time: 2500000000 adds 2.5 s. A thread that ended since
        // the listing fails to open and adds nothing.
        if (sched.open(QIODevice::ReadOnly))
            s.cpuSeconds += sched.readAll().split(' ').first().toDouble() / 1e9;
        QFile status(dir + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        // Matches the voluntary and the nonvoluntary line alike, so 120 and 5 add 125.
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches:"))
                s.wakeups += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    // Peak memory belongs to the whole process, so it is read once, outside the thread loop.
    QFile status(base + QStringLiteral("/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                s.peakKb = line.mid(6).trimmed().split(' ').first().toLongLong();
    return s;
}

ProcStat ProcStat::self()
{
    return of(getpid());
}

QByteArray makeBusySong(int seconds)
{
    std::vector<SmfNote> notes;
    const int beats = seconds * 2; // 120 bpm, 480 ticks a beat
    static const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {62, 65, 69}, {55, 59, 62}};
    for (int b = 0; b < beats; ++b) {
        const int t = b * 480;
        // The chord changes every four beats and the cycle repeats after 16: beat 5 gives index 1,
        // beat 16 index 0 again.
        const auto& chord = chords[(b / 4) % 4];
        for (int k : chord)
            notes.push_back({t, 400, k, 80, 0, 0});
        notes.push_back({t, 450, chord[0] - 24, 100, 33, 1});
        if (b % 4 == 0)
            for (int k : chord)
                notes.push_back({t, 1900, k + 12, 60, 48, 2});
        notes.push_back({t, 100, b % 2 ? 38 : 36, 110, 0, 9});
        notes.push_back({t + 240, 100, 42, 90, 0, 9});
    }
    return makeSmf(notes);
}

long long onsetAfter(const QString& path, double fromMs, float threshold, int* rate)
{
    const Wav wav = Wav::read(path);
    *rate = wav.rate;
    if (!wav.rate)
        return -1;
    // Converts milliseconds to a frame: 500 ms at 44100 Hz starts at 22050. The result is a frame
    // index too, which is why the caller also gets the rate.
    for (auto i = size_t(fromMs * wav.rate / 1000); i < wav.level.size(); ++i)
        if (wav.level[i] > threshold)
            return static_cast<long long>(i);
    return -1;
}

BusyProcesses::BusyProcesses()
{
    for (auto& p : m_loops) {
        p = std::make_unique<QProcess>();
        p->start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        // Both loops are running before the constructor returns, so a measurement begins under
        // load.
        p->waitForStarted();
    }
}

BusyProcesses::~BusyProcesses()
{
    for (auto& p : m_loops) {
        p->kill();
        p->waitForFinished();
    }
}

QStringList realSongs()
{
    QStringList songs;
    for (const QString& folder : {QStringLiteral("/usr/share/games/openttd/baseset/openmsx"),
                                  QStringLiteral("/usr/share/planetblupi/music")}) {
        QDirIterator it(folder, {QStringLiteral("*.mid")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            songs << it.next();
    }
    // Directory order is unspecified; sorting full paths keeps runs comparable. A folder that is
    // absent adds no songs.
    std::sort(songs.begin(), songs.end());
    return songs;
}
