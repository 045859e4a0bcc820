#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QProcess;

class Application;

// The application object on the offscreen platform, with the store in a temporary folder.
class OffscreenApp
{
public:
    OffscreenApp(int& argc, char** argv);
    ~OffscreenApp();

private:
    QTemporaryDir m_config;
    std::unique_ptr<Application> m_app;
};

// What the benchmarks share: a temporary settings folder with the synth writing to a WAV,
// and readings of processor time, wake-ups and memory.
struct BenchEnv
{
    QTemporaryDir dir;
    QString wav;
    BenchEnv(); // points XDG_CONFIG_HOME at dir and the synth at dir/out.wav
    QString file(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // Points the synth at another WAV; takes effect at the next song after a reload.
    void useWav(const QString& name);
};

struct ProcStat
{
    double cpuSeconds = 0;             // user + system, every thread
    long long wakeups = 0;             // context switches, every thread
    long long peakKb = 0;              // VmHWM
    static ProcStat of(long long pid); // from /proc
    static ProcStat self();
};

// Every .mid of Debian's openttd-openmsx and planetblupi-music-midi, sorted: real General MIDI
// songs of many kinds.
QStringList realSongs();

// A dense General MIDI song of the given length: chords, bass, pad and drums.
QByteArray makeBusySong(int seconds);

// onset of the first sound louder than threshold at or after frame `from`, or -1.
long long onsetAfter(const QString& wav, double fromMs, float threshold, int* rate);

// Two processes that never sleep, for as long as the object lives: a busy machine, as a build
// on a developer's desktop makes one.
class BusyProcesses
{
public:
    BusyProcesses();
    ~BusyProcesses();
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::unique_ptr<QProcess> m_loops[2];
};
