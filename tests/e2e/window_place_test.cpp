// Where the built program's windows open under a window manager that puts a window naming no
// place of its own in the screen's corner (openbox): over the window they belong to, over the
// screen's centre while the main window is in the tray, and the sound settings clear of the
// player's buttons, which stay usable; and over the frame the window manager says a window has
// where Qt never read it.
#include "ProgramRun.h"
#include "TestApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRect>
#include <QThread>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kTitle = QStringLiteral("Zuvola version 1.06");
const QByteArray kGeneral = "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n";
// A folder that is not there: 再生 fails with a message.
const QByteArray kMissingFolder = "\"IsDir\"=\"1\"\n\"DirName\"=\"/nonexistent/songs\"\n";

QRect rectOf(const XSession::Geometry& g)
{
    return {g.x, g.y, g.width, g.height};
}

// The centres at most a few pixels apart (a frame of odd size cannot be centred to the pixel).
::testing::AssertionResult centredOver(const QRect& window, const QRect& over)
{
    const QPoint apart = window.center() - over.center();
    if (std::abs(apart.x()) <= 2 && std::abs(apart.y()) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "centre " << window.center().x() << "," << window.center().y() << " is " << apart.x()
           << "," << apart.y() << " from " << over.center().x() << "," << over.center().y();
}

// Where a window's frame comes to rest (still for half a second): the program places a window
// again once the window manager has framed it, which on a busy machine may be a moment after
// the window is first seen framed.
QRect settledFrame(const XSession& x, const QString& window)
{
    QRect frame = rectOf(x.frame(window));
    QElapsedTimer still;
    still.start();
    TestApp::waitFor(
        [&] {
            const QRect now = rectOf(x.frame(window));
            if (now != frame)
                still.restart();
            frame = now;
            return still.elapsed() >= 500;
        },
        5000);
    return frame;
}

class Program
{
public:
    Program(const XSession& x, const QByteArray& general) : m_x(x), m_run(&x, kGeneral + general) {}
    bool start() { return m_run.start(); }
    ProgramRun& run() { return m_run; }
    qint64 pid() { return m_run.process().processId(); }
    // The window of the program that opens while fn runs; framed, where a window manager
    // frames it.
    QString windowOpenedBy(const std::function<void()>& fn, bool framed = true)
    {
        const QStringList before = m_x.shownWindowsOf(pid());
        fn();
        QString opened;
        TestApp::waitFor(
            [&] {
                // Framed: the window manager has put it in its place.
                for (const QString& w : m_x.shownWindowsOf(pid()))
                    if (!before.contains(w) && m_x.isViewable(w) && (!framed || m_x.framed(w)))
                        opened = w;
                return !opened.isEmpty();
            },
            30000);
        return opened;
    }
    bool closes(const QString& window, const char* key)
    {
        m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        m_x.xdotool({QStringLiteral("key"), QString::fromLatin1(key)});
        return TestApp::waitFor([&] { return !m_x.isViewable(window); }, 30000);
    }

private:
    const XSession& m_x;
    ProgramRun m_run;
};

TEST(WindowPlace, DialogsOpenOverTheWindowTheyBelongTo)
{
    XSession x;
    ASSERT_TRUE(x.ok());
    Program program(x, kMissingFolder);
    ASSERT_TRUE(program.start());
    const QString main = x.waitForShownWindow(kTitle);
    ASSERT_FALSE(main.isEmpty());
    const int menu = x.geometry(main).height - 449;
    // Seen before the window manager has framed it, the window is its inside alone.
    ASSERT_TRUE(TestApp::waitFor([&] { return x.framed(main); }, 10000));
    const QRect mainFrame = settledFrame(x, main);
    auto activate = [&] {
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
    };
    auto clickPlay = [&] { x.click(main, 200, menu + 56 + 12); };

    struct Case
    {
        const char* name;
        std::function<void()> open;
        const char* closeKey;
    };
    const Case overMain[] = {
        {"the message of a failed play", clickPlay, "Return"},
        {"the folder picker", [&] { x.click(main, 564, menu + 88 + 94); }, "Escape"},
    };
    for (const Case& row : overMain) {
        SCOPED_TRACE(row.name);
        activate();
        const QString opened = program.windowOpenedBy(row.open);
        ASSERT_FALSE(opened.isEmpty()) << "nothing opened";
        EXPECT_TRUE(centredOver(settledFrame(x, opened), mainFrame));
        EXPECT_TRUE(program.closes(opened, row.closeKey));
    }

    // The about box opens over the screen's centre, as the main window first did.
    activate();
    const QString about = program.windowOpenedBy([&] {
        x.xdotool({QStringLiteral("key"), QStringLiteral("alt+h")});
        x.xdotool({QStringLiteral("key"), QStringLiteral("a")});
    });
    ASSERT_FALSE(about.isEmpty());
    EXPECT_TRUE(centredOver(settledFrame(x, about), rectOf(x.workArea())));
    EXPECT_TRUE(program.closes(about, "Return"));

    // The sound settings leave 停止 and 再生 in sight, and the SoundFont chooser opens over them.
    activate();
    const QString sound = program.windowOpenedBy([&] {
        x.xdotool({QStringLiteral("key"), QStringLiteral("alt+f")});
        x.xdotool({QStringLiteral("key"), QStringLiteral("o")});
    });
    ASSERT_FALSE(sound.isEmpty());
    const XSession::Geometry inside = x.inside(main);
    const QRect buttons(inside.x + 88, inside.y + menu + 56, 251 - 88, 25);
    EXPECT_FALSE(settledFrame(x, sound).intersects(buttons));
    const QString chooser = program.windowOpenedBy([&] { x.click(sound, 334, 37); });
    ASSERT_FALSE(chooser.isEmpty());
    EXPECT_TRUE(centredOver(settledFrame(x, chooser), rectOf(x.frame(sound))));
    EXPECT_TRUE(program.closes(chooser, "Escape"));

    // With the sound settings open, 再生 still answers: its failure's message opens.
    const QString message = program.windowOpenedBy(clickPlay);
    ASSERT_FALSE(message.isEmpty()) << "再生 did not answer";
    EXPECT_TRUE(x.isViewable(sound));
    EXPECT_TRUE(program.closes(message, "Return"));
    EXPECT_TRUE(program.closes(sound, "Escape"));
    EXPECT_TRUE(program.run().endsCleanly());
}

TEST(WindowPlace, WhileTheWindowIsInTheTrayAMessageOpensOverTheScreensCentre)
{
    XSession x(true);
    ASSERT_TRUE(x.ok());
    Program program(x, kMissingFolder + "\"AutoRun\"=\"1\"\n\"Iconic\"=\"1\"\n");
    ASSERT_TRUE(program.start());
    const QString message = x.waitForShownWindow(QStringLiteral("Zuvola"));
    ASSERT_FALSE(message.isEmpty()) << "no message of the failed play";
    EXPECT_TRUE(x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--name"), kTitle})
                    .isEmpty())
        << "the main window shows";
    // With none of the program's windows on the screen, the frame the window manager will put
    // around the message is not known until it is there: then the message is placed again.
    ASSERT_TRUE(TestApp::waitFor([&] { return x.framed(message); }, 10000));
    EXPECT_TRUE(centredOver(settledFrame(x, message), rectOf(x.workArea())));
    EXPECT_TRUE(program.closes(message, "Return"));
    EXPECT_TRUE(program.run().endsCleanly());
}

// Qt reads a window's frame as the window moves and keeps it: a window manager that frames
// the main window only after that leaves Qt with none for it. Here the test is that window
// manager: it says it draws frames, and frames the main window once it stands and the message
// once it shows, each with sides of its own. Qt scaled or not, the message's frame opens
// centred over the main window's.
TEST(WindowPlace, AFrameQtNeverReadIsTheFrameADialogOpensOver)
{
    XSession x{XSession::Bare{}};
    ASSERT_TRUE(x.ok());
    x.run(QStringLiteral("xprop"),
          {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_SUPPORTED"),
           QStringLiteral("32a"), QStringLiteral("-set"), QStringLiteral("_NET_SUPPORTED"),
           QStringLiteral("_NET_FRAME_EXTENTS")});
    auto frameWindow = [&](const QString& window, const char* sides) { // left, right, top, bottom
        x.run(QStringLiteral("xprop"),
              {QStringLiteral("-id"), window, QStringLiteral("-f"),
               QStringLiteral("_NET_FRAME_EXTENTS"), QStringLiteral("32c"), QStringLiteral("-set"),
               QStringLiteral("_NET_FRAME_EXTENTS"), QString::fromLatin1(sides)});
    };
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        Program program(x, kMissingFolder);
        program.run().setEnv(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        ASSERT_TRUE(program.start());
        const QString main = x.waitForShownWindow(kTitle);
        ASSERT_FALSE(main.isEmpty());
        QThread::msleep(500); // the window stands: Qt has read its frame, and found none
        frameWindow(main, "3, 5, 30, 7");
        const int menu = int(std::lround(x.geometry(main).height / scale)) - 449;
        const QString message = program.windowOpenedBy(
            [&] { x.click(main, int(200 * scale), int((menu + 56 + 12) * scale)); }, false);
        ASSERT_FALSE(message.isEmpty()) << "no message of the failed play";
        frameWindow(message, "1, 1, 4, 1");
        EXPECT_TRUE(centredOver(settledFrame(x, message), rectOf(x.frame(main))));
        EXPECT_TRUE(program.run().endsCleanly());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
