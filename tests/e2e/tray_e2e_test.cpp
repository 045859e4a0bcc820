// The built program living in the tray of a real desktop (openbox with Debian's trayer):
// started hidden and playing, stopped and started from the icon, brought back and ended
// from the icon's menu; the icon answers while a modal window is open, and at once after a
// failed play; maximise hides the window.
#include "ProgramRun.h"
#include "RegistryStore.h"
#include "SmfWriter.h"
#include "TestApp.h"
#include "WavReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QRect>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kTitle = QStringLiteral("Zuvola version 1.06");
const QByteArray kKey = "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\";

QString storeValue(const QString& path, const char* section, const char* name)
{
    RegistryStore store(path);
    const auto v = store.value(QByteArray("Software\\Mirokuza\\Zuvola\\") + section, name);
    return v ? QString::fromUtf8(v->data.left(v->data.indexOf('\0'))) : QStringLiteral("(none)");
}

// Three songs of notes held end to end, so the music never pauses by itself, in a folder
// and as the store's list.
struct Songs
{
    QTemporaryDir dir;
    QByteArray list = kKey + "List]\n\"FileCount\"=\"3\"\n";
    Songs()
    {
        for (int i = 0; i < 3; ++i) {
            const QString song = dir.path() + QStringLiteral("/%1.mid").arg(i);
            std::vector<SmfNote> notes;
            for (int n = 0; n < 6; ++n)
                notes.push_back({n * 480, 480, 60 + 2 * n + i, 110, 19 /* organ */, 0});
            writeFile(song, makeSmf(notes));
            list += "\"FILE" + QByteArray::number(i) + "\"=\"" + song.toUtf8() + "\"\n";
        }
    }
};

// The running program seen from outside: its sound, its windows and its tray icon.
class Outside
{
public:
    Outside(const XSession& x, ProgramRun& run) : m_x(x), m_run(run) {}

    // The last half second of what went out.
    bool sounding() const { return sound(m_run.wavFrames() - 22050, m_run.wavFrames()); }
    bool silent() const
    {
        const qint64 end = m_run.wavFrames();
        return end > 22050 && !sound(end - 22050, end);
    }
    int windows() const { return int(m_x.shownWindowsOf(m_run.process().processId()).size()); }

    bool findIcon()
    {
        return TestApp::waitFor(
            [&] {
                const QString trayer =
                    m_x.xdotool({QStringLiteral("search"), QStringLiteral("--class"),
                                 QStringLiteral("trayer")})
                        .split(QLatin1Char('\n'))
                        .last();
                m_icon = m_x.geometry(trayer);
                return !trayer.isEmpty() && m_icon.width > 1;
            },
            30000);
    }
    // A freshly embedded icon may lose its first click: click again until one gets through.
    bool clickIconUntil(const char* button, const std::function<bool()>& done) const
    {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (clickIconOnce(button, done))
                return true;
        return false;
    }
    bool clickIconOnce(const char* button, const std::function<bool()>& done) const
    {
        m_x.xdotool({QStringLiteral("mousemove"), QString::number(m_icon.x + m_icon.width / 2),
                     QString::number(m_icon.y + m_icon.height / 2)});
        m_x.xdotool({QStringLiteral("click"), QString::fromUtf8(button)});
        return TestApp::waitFor(done, 10000);
    }

private:
    bool sound(qint64 from, qint64 to) const
    {
        return Wav::read(m_run.wav()).anySound(0.003f, size_t(from), size_t(to));
    }
    const XSession& m_x;
    ProgramRun& m_run;
    XSession::Geometry m_icon;
};

TEST(TrayEndToEnd, LivesInTheTray)
{
    XSession x(true);
    ASSERT_TRUE(x.ok());
    Songs songs;
    ProgramRun run(&x, kKey + "General]\n\"AutoRun\"=\"1\"\n\"Iconic\"=\"1\"\n" + songs.list);
    ASSERT_TRUE(run.start());
    Outside outside(x, run);
    ASSERT_TRUE(TestApp::waitFor([&] { return outside.sounding(); }, 30000)) << "not playing";
    EXPECT_TRUE(x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--name"), kTitle})
                    .isEmpty())
        << "the main window is mapped";
    ASSERT_TRUE(outside.findIcon()) << "no icon in the tray";

    EXPECT_TRUE(outside.clickIconUntil("1", [&] { return outside.silent(); }))
        << "the left click did not stop the music";
    EXPECT_TRUE(outside.clickIconUntil("1", [&] { return outside.sounding(); }))
        << "the left click did not start it again";

    // The menu's 設定(&P) shows the window; its 終了(&C) ends the program. The icon itself is
    // one of the program's windows; a menu adds another.
    int alone = outside.windows();
    ASSERT_TRUE(outside.clickIconUntil("3", [&] { return outside.windows() > alone; }))
        << "no menu";
    x.xdotool({QStringLiteral("key"), QStringLiteral("p")});
    EXPECT_FALSE(x.waitForShownWindow(kTitle).isEmpty()) << "設定(&P) did not show the window";
    alone = outside.windows();
    ASSERT_TRUE(outside.clickIconUntil("3", [&] { return outside.windows() > alone; }))
        << "no menu";
    x.xdotool({QStringLiteral("key"), QStringLiteral("c")});
    ASSERT_TRUE(run.process().waitForFinished(30000)) << "終了(&C) did not end the program";
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << "crashed at the end";
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_EQ(storeValue(run.storePath(), "General", "AutoRun"), QStringLiteral("1"));
    EXPECT_EQ(storeValue(run.storePath(), "General", "Iconic"), QStringLiteral("1"));
    EXPECT_EQ(storeValue(run.storePath(), "List", "FileCount"), QStringLiteral("3"));
}

// Songs go on chaining inside modal loops, and so must the icon's click and menu.
TEST(TrayEndToEnd, IconAnswersWhileAModalWindowIsOpen)
{
    XSession x(true);
    ASSERT_TRUE(x.ok());
    Songs songs;
    struct Case
    {
        const char* name;
        QByteArray general;
        std::function<void(const XSession&, const QString& window, int menu)> open;
        const char* closeKey;
    };
    const Case cases[] = {
        {"the about box", "",
         [](const XSession& xs, const QString&, int) {
             xs.xdotool({QStringLiteral("key"), QStringLiteral("alt+h")});
             xs.xdotool({QStringLiteral("key"), QStringLiteral("a")});
         },
         "Return"},
        {"the folder picker",
         "\"IsDir\"=\"1\"\n\"DirName\"=\"" + songs.dir.path().toUtf8() + "\"\n",
         [](const XSession& xs, const QString& w, int menu) { xs.click(w, 564, menu + 88 + 94); },
         "Escape"},
        {"the open dialog", "",
         [](const XSession& xs, const QString& w, int menu) { xs.click(w, 229, menu + 88 + 340); },
         "Escape"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ProgramRun run(&x, kKey + "General]\n\"AutoRun\"=\"1\"\n" + row.general + songs.list);
        ASSERT_TRUE(run.start());
        Outside outside(x, run);
        const QString w = x.waitForShownWindow(kTitle);
        ASSERT_FALSE(w.isEmpty());
        ASSERT_TRUE(TestApp::waitFor([&] { return outside.sounding(); }, 30000));
        ASSERT_TRUE(outside.findIcon());
        const int menu = x.geometry(w).height - 449;
        const int before = outside.windows();
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), w});
        row.open(x, w, menu);
        ASSERT_TRUE(TestApp::waitFor([&] { return outside.windows() > before; }, 30000))
            << "the modal window did not open";
        const int modal = outside.windows();

        EXPECT_TRUE(outside.clickIconUntil("1", [&] { return outside.silent(); }))
            << "the left click did not stop the music";
        EXPECT_TRUE(outside.clickIconUntil("3", [&] { return outside.windows() > modal; }))
            << "no menu";
        x.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(TestApp::waitFor([&] { return outside.windows() == modal; }, 30000))
            << "the menu does not take keys";
        x.xdotool({QStringLiteral("key"), QString::fromUtf8(row.closeKey)});
        EXPECT_TRUE(TestApp::waitFor([&] { return outside.windows() == before; }, 30000))
            << "the modal window did not close";
    }
}

// The window's maximise box stays under a window manager that honours a fixed size, and its
// request hides the window into the tray; the window comes back as it was.
TEST(TrayEndToEnd, MaximiseHidesTheWindowIntoTheTray)
{
    XSession x(true);
    ASSERT_TRUE(x.ok());
    ProgramRun run(&x);
    ASSERT_TRUE(run.start());
    Outside outside(x, run);
    QString w = x.waitForShownWindow(kTitle);
    ASSERT_FALSE(w.isEmpty());
    ASSERT_TRUE(outside.findIcon());
    EXPECT_TRUE(x.run(QStringLiteral("xprop"),
                      {QStringLiteral("-id"), w, QStringLiteral("_NET_WM_ALLOWED_ACTIONS")})
                    .contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_HORZ")))
        << "no maximise box";
    const XSession::Geometry before = x.frame(w);
    // openbox maximises on a double click on the title bar, as on its button.
    x.xdotool({QStringLiteral("mousemove"), QString::number(before.x + before.width / 2),
               QString::number(before.y + 8), QStringLiteral("click"), QStringLiteral("--repeat"),
               QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"),
               QStringLiteral("1")});
    EXPECT_TRUE(TestApp::waitFor([&] { return !x.isViewable(w); }, 10000))
        << "the window did not go into the tray";

    const int alone = outside.windows();
    ASSERT_TRUE(outside.clickIconUntil("3", [&] { return outside.windows() > alone; }));
    x.xdotool({QStringLiteral("key"), QStringLiteral("p")}); // 設定(&P)
    w = x.waitForShownWindow(kTitle);
    ASSERT_FALSE(w.isEmpty()) << "the window did not come back";
    const XSession::Geometry after = x.frame(w);
    EXPECT_EQ(QRect(after.x, after.y, after.width, after.height),
              QRect(before.x, before.y, before.width, before.height));
    EXPECT_FALSE(
        x.run(QStringLiteral("xprop"), {QStringLiteral("-id"), w, QStringLiteral("_NET_WM_STATE")})
            .contains(QStringLiteral("MAXIMIZED")));
    EXPECT_TRUE(run.endsCleanly());
}

// After the message of a failed play, the program is stopped: the icon's first click plays the
// folder the user then chose, as a desktop's user expects of it.
TEST(TrayEndToEnd, TheFirstClickAfterAFailedPlayPlays)
{
    XSession x(true);
    ASSERT_TRUE(x.ok());
    Songs songs;
    QTemporaryDir bad;
    ASSERT_TRUE(writeFile(bad.path() + QStringLiteral("/x.mid"), "not a song"));
    ProgramRun run(&x, kKey + "General]\n\"IsDir\"=\"1\"\n\"DirName\"=\"" + bad.path().toUtf8() +
                           "\"\n");
    ASSERT_TRUE(run.start());
    Outside outside(x, run);
    const QString w = x.waitForShownWindow(kTitle);
    ASSERT_FALSE(w.isEmpty());
    ASSERT_TRUE(outside.findIcon());
    // The icon takes clicks: its menu opens and closes.
    const int alone = outside.windows();
    ASSERT_TRUE(outside.clickIconUntil("3", [&] { return outside.windows() > alone; }));
    x.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(TestApp::waitFor([&] { return outside.windows() == alone; }, 30000));

    const int menu = x.geometry(w).height - 449;
    x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), w});
    x.click(w, 200, menu + 56 + 12); // 再生
    const QString message = x.waitForShownWindow(QStringLiteral("Zuvola"));
    ASSERT_FALSE(message.isEmpty()) << "no message of the failed play";
    x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), message});
    x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(TestApp::waitFor([&] { return !x.isViewable(message); }, 30000));
    x.click(w, 150, menu + 88 + 94); // DirName
    x.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"),
               songs.dir.path()});

    EXPECT_TRUE(outside.clickIconOnce("1", [&] { return outside.sounding(); }))
        << "the first click did not play";
    EXPECT_TRUE(run.endsCleanly());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
