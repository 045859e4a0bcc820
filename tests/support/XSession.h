#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// A virtual X display with a window manager (and optionally a tray host), started for one
// test program and ended with it; xdotool acts as the user.
class XSession
{
public:
    explicit XSession(bool withTray = false);
    // A display with no window manager: no window is framed, placed or activated but by the
    // test itself.
    struct Bare
    {};
    explicit XSession(Bare);
    ~XSession();
    bool ok() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; }
    QProcessEnvironment environment() const;

    // xdotool with these arguments; its standard output, trimmed.
    QString xdotool(const QStringList& args, int timeoutMs = 10000) const;
    // Another X client (xprop, xwininfo) with these arguments; its standard output.
    QString run(const QString& program, const QStringList& args, int timeoutMs = 10000) const;
    // The first window with this exact title, waiting for it; empty when none came.
    QString waitForWindow(const QString& title, int timeoutMs = 30000) const;
    // The first such window once it is mapped and can take input; empty when none came.
    QString waitForShownWindow(const QString& title, int timeoutMs = 30000) const;
    struct Geometry
    {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Geometry geometry(const QString& window) const;
    // Where a window's inside is on the screen (geometry's place is off by the frame).
    Geometry inside(const QString& window) const;
    // Where the window manager put a window, its frame included.
    Geometry frame(const QString& window) const;
    // The window manager has put its frame around the window.
    bool framed(const QString& window) const;
    // The screen less what panels keep: the window manager's work area.
    Geometry workArea() const;
    // A left click at (x, y) inside the window.
    void click(const QString& window, int x, int y) const;
    bool isViewable(const QString& window) const;
    // The mapped windows of a process, menus included.
    QStringList shownWindowsOf(qint64 pid) const;

private:
    void startDisplay();
    QProcess* start(const QString& program, const QStringList& args);
    QString m_display;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
