#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QByteArray ProgramRun::fileOutput()
{
    // Songs at one gain, as their notes are written: the tests that hear them find them by
    // their levels. Evening out is turned on where it is what is tested.
    return "\"SoundFont\"=\"/usr/share/sounds/sf2/TimGM6mb.sf2\"\n"
           "\"AudioDriver\"=\"file\"\n\"AudioFile\"=\"%WAV%\"\n\"EvenLoudness\"=\"0\"\n";
}

ProgramRun::ProgramRun(const XSession* x, const QByteArray& extraStore,
                       const QByteArray& synthValues)
    : m_x(x)
{
    QDir().mkpath(m_dir.path() + QStringLiteral("/zuvola"));
    QFile store(m_dir.path() + QStringLiteral("/zuvola/registry.reg"));
    if (store.open(QIODevice::WriteOnly))
        store.write("Windows Registry Editor Version 5.00\n\n"
                    "[HKEY_CURRENT_USER\\Software\\ZuvolaPlatform\\Synth]\n" +
                    QByteArray(synthValues).replace("%WAV%", wav().toUtf8()) + "\n" + extraStore);
}

ProgramRun::~ProgramRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool ProgramRun::start(const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (m_x)
        env = m_x->environment();
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.path());
    // A copy of its own, apart from any the desktop runs: its own socket folder, and no
    // session bus unless the test gives one.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    for (const QString& name : m_env.keys()) {
        if (m_env.value(name).isEmpty())
            env.remove(name);
        else
            env.insert(name, m_env.value(name));
    }
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(m_captureErrors ? QProcess::ForwardedOutputChannel
                                                    : QProcess::ForwardedChannels);
    m_process.start(QStringLiteral(ZUVOLA_EXE), arguments);
    return m_process.waitForStarted();
}

bool ProgramRun::endsCleanly(int timeoutMs)
{
    m_process.terminate();
    return m_process.waitForFinished(timeoutMs) && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
}

bool ProgramRun::survives(const std::function<void()>& event)
{
    event();
    return !m_process.waitForFinished(1500) && endsCleanly();
}

qint64 ProgramRun::wavFrames() const
{
    const qint64 size = QFileInfo(wav()).size();
    return size > 44 ? (size - 44) / 4 : 0;
}
