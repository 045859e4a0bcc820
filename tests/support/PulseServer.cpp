/*
 * Starts sound server processes inside a temporary folder, talks to them through pactl and records
 * what their sink plays with parec. A fresh start() waits until the server answers pactl, and for
 * PipeWire until the sink is listed too; kill() ends the processes and removes their socket files
 * so that start() can run again. Clients find the server by the variables of clientEnvironment(),
 * which pactl and the recorder are given as well. The recording passes through monitor.raw, which
 * recorded() and recordedFrames() read.
 */
#include "PulseServer.h"

#include "PrivateBus.h"
#include "TestApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const char kSink[] = "zuvola_test";
// The sink, the recorder and the Wav made from the recording share this rate, so the frame count
// and the time always agree.
const int kRate = 44100;
} // namespace

PulseServer::PulseServer(Kind kind) : m_kind(kind)
{
    QDir().mkpath(m_dir.path() + QStringLiteral("/runtime"));
    // A runtime folder is meant to be open to its owner alone, as the desktop's own is.
    QFile::setPermissions(m_dir.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile conf(m_dir.path() + QStringLiteral("/client.conf"));
    // A client that loses the server must not start one of its own.
    if (conf.open(QIODevice::WriteOnly))
        conf.write("autospawn = no\n");
}

PulseServer::~PulseServer()
{
    stopRecording();
    kill();
}

QProcessEnvironment PulseServer::clientEnvironment() const
{
    // Starts empty rather than from the system's environment, so that it can be laid over another
    // one and useInThisProcess() changes nothing else.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket());
    env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), m_dir.path() + QStringLiteral("/client.conf"));
    return env;
}

void PulseServer::useInThisProcess() const
{
    const QProcessEnvironment env = clientEnvironment();
    for (const QString& name : env.keys())
        qputenv(name.toUtf8().constData(), env.value(name).toUtf8());
}

QString PulseServer::pactl(const QStringList& arguments) const
{
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(clientEnvironment());
    // Keeps pactl's output untranslated, so that tests can search it for fixed words.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("pactl"), arguments);
    // A pactl that cannot be started also ends here, because waitForFinished() is false for it.
    // Callers take the empty string as failure.
    if (!run.waitForFinished(5000) || run.exitStatus() != QProcess::NormalExit ||
        run.exitCode() != 0)
        return {};
    return QString::fromUtf8(run.readAllStandardOutput());
}

QString PulseServer::socket() const
{
    // PipeWire's service listens where a desktop's would, in its runtime folder.
    return m_kind == Kind::PipeWire ? m_dir.path() + QStringLiteral("/runtime/pulse/native")
                                    : m_dir.path() + QStringLiteral("/native");
}

bool PulseServer::answers() const
{
    return !pactl({QStringLiteral("info")}).isEmpty();
}

bool PulseServer::start()
{
    // A server that already runs is left as it is, without asking whether it answers.
    if (m_server.state() != QProcess::NotRunning)
        return true;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Home, runtime and configuration folders all point into the temporary folder, and the
    // desktop's bus and display are taken away, so that the server keeps apart from the session
    // the test runs in.
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(clientEnvironment());
    m_server.setProcessEnvironment(env);
    // Appended, because several processes and later starts write to the same log.
    m_server.setStandardOutputFile(m_dir.path() + QStringLiteral("/server.log"), QIODevice::Append);
    m_server.setStandardErrorFile(m_dir.path() + QStringLiteral("/server.log"), QIODevice::Append);
    if (m_kind == Kind::PipeWire)
        return startPipeWire(env);
    // -n: no default script, only the sink and the socket below.
    m_server.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
         QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
         QStringLiteral("-L"),
         QStringLiteral("module-null-sink sink_name=%1 rate=%2")
             .arg(QLatin1String(kSink))
             .arg(kRate),
         QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket()});
    if (!m_server.waitForStarted(5000))
        return false;
    // A started process may not listen yet, so pactl is tried until it gets a reply.
    return TestApp::waitFor([&] { return m_server.state() == QProcess::Running && answers(); },
                            15000);
}

bool PulseServer::startPipeWire(const QProcessEnvironment& serverEnv)
{
    // The daemon, the session manager that links streams to the sink, and the PulseAudio
    // service, each with Debian's own configuration, on a bus of their own.
    if (!m_bus)
        m_bus = std::make_unique<PrivateBus>();
    // The bus survives kill(), so a second start() uses it again.
    if (!m_bus->ok())
        return false;
    QProcessEnvironment env = serverEnv;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    // This replaces the environment start() gave m_server, which lacked the bus address.
    for (QProcess* p : {&m_pipeWire, &m_sessionManager, &m_server}) {
        p->setProcessEnvironment(env);
        p->setStandardOutputFile(m_dir.path() + QStringLiteral("/server.log"), QIODevice::Append);
        p->setStandardErrorFile(m_dir.path() + QStringLiteral("/server.log"), QIODevice::Append);
    }
    m_pipeWire.start(QStringLiteral("pipewire"), {});
    // The other two are clients of this daemon, so its socket must exist before they start. kill()
    // removes the file, so a restart does not take an old one for the new.
    if (!m_pipeWire.waitForStarted(5000) ||
        !TestApp::waitFor(
            [&] { return QFileInfo::exists(m_dir.path() + QStringLiteral("/runtime/pipewire-0")); },
            10000))
        return false;
    m_sessionManager.start(QStringLiteral("wireplumber"), {});
    m_server.start(QStringLiteral("pipewire-pulse"), {});
    if (!m_sessionManager.waitForStarted(5000) || !m_server.waitForStarted(5000) ||
        !TestApp::waitFor([&] { return m_server.state() == QProcess::Running && answers(); },
                          15000))
        return false;
    // The sink is made through the service, as a desktop's user would with pactl.
    return !pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=%1").arg(QLatin1String(kSink)),
                   QStringLiteral("rate=%1").arg(kRate)})
                .isEmpty() &&
           TestApp::waitFor(
               [&] {
                   // A reply to load-module is not enough: the sink must also show in the list
                   // before a test may play to it or record its monitor.
                   return pactl({QStringLiteral("list"), QStringLiteral("short"),
                                 QStringLiteral("sinks")})
                       .contains(QLatin1String(kSink));
               },
               10000);
}

void PulseServer::kill()
{
    // Clients go before the daemon they depend on, the reverse of their start. Waiting for each
    // lets the next start() see it as not running.
    for (QProcess* p : {&m_server, &m_sessionManager, &m_pipeWire}) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    stopRecording();
    // A killed process leaves its socket file behind.
    QFile::remove(socket());
    QFile::remove(m_dir.path() + QStringLiteral("/runtime/pipewire-0"));
}

bool PulseServer::startRecording()
{
    stopRecording();
    // Without this, frames of an earlier recording could satisfy the wait for the first new ones
    // below.
    QFile::remove(m_dir.path() + QStringLiteral("/monitor.raw"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(clientEnvironment());
    m_recorder.setProcessEnvironment(env);
    m_recorder.setStandardOutputFile(m_dir.path() + QStringLiteral("/monitor.raw"));
    // A short latency: the file follows the sink closely.
    m_recorder.start(QStringLiteral("parec"),
                     {QStringLiteral("--device=%1.monitor").arg(QLatin1String(kSink)),
                      QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                      QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=2"),
                      QStringLiteral("--latency-msec=50")});
    // The first frames show that the recorder is connected, so a sound played after this returns
    // true is not missed at its beginning.
    return m_recorder.waitForStarted(5000) &&
           TestApp::waitFor([&] { return recordedFrames() > 0; }, 10000);
}

void PulseServer::stopRecording()
{
    if (m_recorder.state() != QProcess::NotRunning) {
        m_recorder.kill();
        m_recorder.waitForFinished(5000);
    }
}

Wav PulseServer::recorded() const
{
    QFile f(m_dir.path() + QStringLiteral("/monitor.raw"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The file is bare samples with no header, so the rate has to be supplied. While the recorder
    // runs, this gives what it has written so far.
    return Wav::fromPcm(kRate, f.readAll());
}

qint64 PulseServer::recordedFrames() const
{
    // A frame is two channels of two bytes: 176400 bytes are 44100 frames, one second. A missing
    // file counts as 0.
    return QFileInfo(m_dir.path() + QStringLiteral("/monitor.raw")).size() / 4;
}
