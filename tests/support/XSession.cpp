/*
 * Runs a private Xvfb display with the clients a test needs and drives them through command-line X
 * tools. The display has to come first, because environment() hands its number to what is started
 * afterwards; without one m_display stays empty and ok() is false. Long-lived programs go through
 * start() and stay in m_processes until the destructor, while queries go through run() and block
 * until the tool ends. The window calls parse the tools' text, so a failed tool shows up as zeros,
 * an empty result or false.
 */
#include "XSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

XSession::XSession(bool withTray)
{
    startDisplay();
    if (m_display.isEmpty())
        return;
    start(QStringLiteral("openbox"), {});
    if (withTray)
        start(QStringLiteral("trayer"),
              {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
               QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request")});
    // start() only waits until the processes exist, not until they manage windows or the tray;
    // this pause gives them time for that.
    QThread::msleep(700);
}

XSession::XSession(Bare)
{
    startDisplay();
}

// Kept from one client to the next (-noreset): what a test sets on a bare display stays there
// while no client is connected.
void XSession::startDisplay()
{
    // A number whose socket or lock file exists belongs to another server and is skipped: with 90
    // taken and 91 free, the display becomes ":91". A server that ends early leaves m_display
    // empty, so the loop goes on to the next number.
    for (int n = 90; n < 190 && m_display.isEmpty(); ++n) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
            QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        const QString display = QStringLiteral(":%1").arg(n);
        QProcess* x = start(QStringLiteral("Xvfb"),
                            {display, QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QElapsedTimer t;
        t.start();
        // The socket's appearance is the sign that clients can connect.
        while (t.elapsed() < 5000 && x->state() == QProcess::Running &&
               !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            QThread::msleep(20);
        if (x->state() == QProcess::Running)
            m_display = display;
    }
}

XSession::~XSession()
{
    // Last started, first ended: the X server was started before its clients and must outlive
    // them, or they would lose their connection while closing.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        (*it)->terminate();
        if (!(*it)->waitForFinished(2000)) {
            (*it)->kill();
            (*it)->waitForFinished(2000);
        }
    }
}

QProcess* XSession::start(const QString& program, const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(environment());
    // Nobody reads this output; left as a pipe it could fill up and block the program.
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start(program, args);
    p->waitForStarted();
    m_processes.push_back(std::move(p));
    // The vector may move its unique_ptrs as it grows, but the QProcess itself stays put, so the
    // pointer holds until the session ends. Callers must not delete it.
    return m_processes.back().get();
}

QProcessEnvironment XSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!m_display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), m_display);
    // With either variable inherited, a client could open on the desktop's Wayland session or
    // another Qt platform instead of this display.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

QString XSession::xdotool(const QStringList& args, int timeoutMs) const
{
    return run(QStringLiteral("xdotool"), args, timeoutMs);
}

QString XSession::run(const QString& program, const QStringList& args, int timeoutMs) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    // The wait also fails when the program could not start. Whatever output arrived is returned,
    // so callers cannot tell a failure from an empty answer.
    if (!p.waitForFinished(timeoutMs))
        p.kill();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString XSession::waitForWindow(const QString& title, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        // xdotool reads the name as a regular expression; the anchors make it match the whole
        // title, not a part of it.
        const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--name"),
                                       QLatin1Char('^') + title + QLatin1Char('$')});
        if (!found.isEmpty())
            return found.split(QLatin1Char('\n')).first();
        QThread::msleep(100);
    }
    return {};
}

QString XSession::waitForShownWindow(const QString& title, int timeoutMs) const
{
    // xdotool matches names without regard to case: the title is checked as it stands.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QStringList found =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& w : found)
            if (xdotool({QStringLiteral("getwindowname"), w}) == title && isViewable(w))
                return w;
        QThread::msleep(50);
    }
    return {};
}

XSession::Geometry XSession::geometry(const QString& window) const
{
    Geometry g;
    for (const QString& line :
         xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
             .split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (key == QLatin1String("X"))
            g.x = value;
        else if (key == QLatin1String("Y"))
            g.y = value;
        else if (key == QLatin1String("WIDTH"))
            g.width = value;
        else if (key == QLatin1String("HEIGHT"))
            g.height = value;
    }
    return g;
}

namespace {

// The numbers after the '=' of xprop's answer for one property.
QList<int> numbersOf(const QString& xpropOutput)
{
    QList<int> numbers;
    // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 5" gives 1, 1, 20, 5. An answer without '=' gives
    // a single 0, not an empty list, so callers must check the count.
    for (const QString& n : xpropOutput.section(QLatin1Char('='), 1).split(QLatin1Char(',')))
        numbers << n.trimmed().toInt();
    return numbers;
}

} // namespace

XSession::Geometry XSession::inside(const QString& window) const
{
    Geometry g;
    for (const QString& line : run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window})
                                   .split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char(':'), 0, 0).trimmed();
        const int value = line.section(QLatin1Char(':'), 1).trimmed().toInt();
        if (key == QLatin1String("Absolute upper-left X"))
            g.x = value;
        else if (key == QLatin1String("Absolute upper-left Y"))
            g.y = value;
        else if (key == QLatin1String("Width"))
            g.width = value;
        else if (key == QLatin1String("Height"))
            g.height = value;
    }
    return g;
}

XSession::Geometry XSession::frame(const QString& window) const
{
    // The window manager says how wide the frame it put around the inside is.
    Geometry g = inside(window);
    const QList<int> extents =
        numbersOf(run(QStringLiteral("xprop"),
                      {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")}));
    // An inside of 400x300 at (101, 120) with extents 1, 1, 20, 5 becomes 402x325 at (100, 100).
    // With another count the inside is returned unchanged.
    if (extents.size() == 4) { // left, right, top, bottom
        g.x -= extents[0];
        g.y -= extents[2];
        g.width += extents[0] + extents[1];
        g.height += extents[2] + extents[3];
    }
    return g;
}

bool XSession::framed(const QString& window) const
{
    return numbersOf(run(QStringLiteral("xprop"),
                         {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")}))
               .size() == 4;
}

XSession::Geometry XSession::workArea() const
{
    const QList<int> area = numbersOf(
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}));
    // The property holds four numbers for each desktop; the first four, x, y, width and height,
    // are the first desktop's.
    if (area.size() < 4)
        return {};
    return {area[0], area[1], area[2], area[3]};
}

void XSession::click(const QString& window, int x, int y) const
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
             QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
    // xdotool returns once the click is sent, not once the client has handled it.
    QThread::msleep(150);
}

bool XSession::isViewable(const QString& window) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    p.waitForFinished(5000);
    // Viewable means that the window and its ancestors are mapped; the other states, IsUnMapped
    // and IsUnviewable, do not contain this word.
    return p.readAllStandardOutput().contains("IsViewable");
}

QStringList XSession::shownWindowsOf(qint64 pid) const
{
    // The search goes by the process id a window declares about itself, so a window without one is
    // not found.
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), QString::number(pid)})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
