// While the program lives in the tray, a failure is told through the desktop's notification
// service (Debian's dunst on a private session bus), and by a message box where none runs.
#include "PrivateBus.h"
#include "ProgramRun.h"
#include "SmfWriter.h"
#include "TestApp.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Plays one failure twice against a single copy started in the tray, first with no notification
// service on the bus, then with dunst running. Each time a second, short-lived start hands over
// the same bad file, which needs both copies to share a runtime directory and a bus address. The
// order is fixed: the message box of the first round must be gone before the second, which checks
// that no window of that title appears.
const QByteArray kKey = "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\";

class DesktopNoticeTest : public ::testing::Test
{
protected:
    QProcessEnvironment busEnv() const
    {
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path()); // dunst's defaults
        return env;
    }
    QString dunstctl(const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(busEnv());
        p.start(QStringLiteral("dunstctl"), args);
        // A dunstctl that hangs is killed, and whatever it printed is returned, so a service that
        // is not there yet reads as a wrong answer and the callers' polling goes on.
        if (!p.waitForFinished(10000))
            p.kill();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // A later start hands the running copy a file that is no song, and ends.
    void handOver(const QString& file)
    {
        ProgramRun later(&x);
        // The socket the running copy listens on lies in this directory; with another one the
        // later start would find nobody to hand the file to.
        later.setEnv(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        later.setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        later.setCaptureErrors(true);
        ASSERT_TRUE(later.start({file}));
        ASSERT_TRUE(later.process().waitForFinished(10000));
    }

    XSession x{true};
    PrivateBus bus;
    QTemporaryDir runtime, songs, config;
};

TEST_F(DesktopNoticeTest, AFailureWhileInTheTrayIsANotificationWhereAServiceRuns)
{
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(bus.ok());
    // kKey ends inside the bracket, so "General]" completes the section line.
    ProgramRun run(&x, kKey + "General]\n\"Iconic\"=\"1\"\n");
    run.setEnv(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    run.setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(TestApp::waitFor(
        [&] {
            // A hand-over works only once the socket exists, and no window shows to wait for
            // instead.
            return QFile::exists(runtime.path() +
                                 QStringLiteral("/io.github.zuvola.Zuvola.socket"));
        },
        15000));
    ASSERT_TRUE(x.waitForShownWindow(QStringLiteral("Zuvola version 1.06"), 1000).isEmpty())
        << "the window shows: not started in the tray";
    const QString text = songs.path() + QStringLiteral("/text.mid");
    ASSERT_TRUE(writeFile(text, "not a song"));

    // No notification service: the message box.
    handOver(text);
    const QString box = x.waitForShownWindow(QStringLiteral("Zuvola"), 15000);
    ASSERT_FALSE(box.isEmpty()) << "no message box without a notification service";
    // The Return that follows goes to whichever window has the keyboard, hence the wait for
    // activation.
    x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), box});
    x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(TestApp::waitFor([&] { return !x.isViewable(box); }, 10000));

    // With one: a notification, and no box.
    QProcess dunst;
    dunst.setProcessEnvironment(busEnv());
    dunst.start(QStringLiteral("dunst"), {});
    ASSERT_TRUE(dunst.waitForStarted(10000)) << "dunst is not installed";
    // "false" can only come from a dunst that already answers; before that the output is empty.
    ASSERT_TRUE(TestApp::waitFor(
        [&] { return dunstctl({QStringLiteral("is-paused")}) == QStringLiteral("false"); }, 15000))
        << "dunst did not come on the bus";
    handOver(text);
    EXPECT_TRUE(TestApp::waitFor(
        [&] {
            return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}) == "1";
        },
        15000))
        << "no notification";
    EXPECT_TRUE(x.waitForShownWindow(QStringLiteral("Zuvola"), 1500).isEmpty())
        << "a message box as well";
    // Dunst's history holds notifications that are no longer displayed, so they are closed before
    // it is read.
    dunstctl({QStringLiteral("close-all")});
    const QString history = dunstctl({QStringLiteral("history")});
    EXPECT_TRUE(history.contains(text)) << history.toStdString();
    EXPECT_TRUE(run.endsCleanly());
    dunst.terminate();
    dunst.waitForFinished(5000);
}

} // namespace
