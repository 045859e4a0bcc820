#pragma once

#include "XSession.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

// The built program started in an X session (or, without one, on the offscreen platform) with
// its own settings and runtime folder and no session bus: the synth writes to out.wav there
// with a small SoundFont, songs not evened out, unless synthValues say otherwise, and extraStore
// (lines of a .reg file) adds settings of the program.
class ProgramRun
{
public:
    explicit ProgramRun(const XSession* x, const QByteArray& extraStore = {},
                        const QByteArray& synthValues = fileOutput());
    // The Synth key's values of the default run ("%WAV%" stands for wav()).
    static QByteArray fileOutput();
    ~ProgramRun();
    bool start(const QStringList& arguments = {});
    // Added to the program's environment at its start (an empty value removes the variable).
    void setEnv(const QString& name, const QString& value) { m_env.insert(name, value); }
    // Standard error kept for standardError() instead of shown, from the next start.
    void setCaptureErrors(bool capture) { m_captureErrors = capture; }
    QByteArray standardError() { return m_process.readAllStandardError(); }
    QString wav() const { return m_dir.path() + QStringLiteral("/out.wav"); }
    QString dir() const { return m_dir.path(); }
    QString storePath() const { return m_dir.path() + QStringLiteral("/zuvola/registry.reg"); }
    QProcess& process() { return m_process; }
    // Asks the program to end as the desktop does (SIGTERM) and waits: true when it ended
    // by itself with exit code 0.
    bool endsCleanly(int timeoutMs = 10000);
    // The program is still running a while after event, and then ends cleanly when asked.
    bool survives(const std::function<void()>& event);
    // Frames in the WAV so far.
    qint64 wavFrames() const;

private:
    const XSession* m_x;
    QTemporaryDir m_dir;
    QProcess m_process;
    QProcessEnvironment m_env;
    bool m_captureErrors = false;
};
