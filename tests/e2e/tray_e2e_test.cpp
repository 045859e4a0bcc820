// The built program living in the tray of a real desktop (openbox with Debian's trayer):
// started hidden and playing, stopped and started from the icon, brought back and ended
// from the icon's menu.
#include "ProgramRun.h"
#include "RegistryStore.h"
#include "SmfWriter.h"
#include "TestApp.h"
#include "WavReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QString storeValue(const QString& path, const char* section, const char* name)
{
    RegistryStore store(path);
    const auto v = store.value(QByteArray("Software\\Mirokuza\\Zuvola\\") + section, name);
    return v ? QString::fromUtf8(v->data.left(v->data.indexOf('\0'))) : QStringLiteral("(none)");
}

bool soundBetween(const ProgramRun& run, qint64 from, qint64 to)
{
    return Wav::read(run.wav()).anySound(0.003f, size_t(from), size_t(to));
}

TEST(TrayEndToEnd, LivesInTheTray)
{
    XSession x(true);
    ASSERT_TRUE(x.ok());
    QTemporaryDir songs;
    QByteArray list =
        "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n\"FileCount\"=\"3\"\n";
    for (int i = 0; i < 3; ++i) {
        const QString song = songs.path() + QStringLiteral("/%1.mid").arg(i);
        // Notes held end to end: the music never pauses by itself.
        std::vector<SmfNote> notes;
        for (int n = 0; n < 6; ++n)
            notes.push_back({n * 480, 480, 60 + 2 * n + i, 110, 19 /* organ */, 0});
        ASSERT_TRUE(writeFile(song, makeSmf(notes)));
        list += "\"FILE" + QByteArray::number(i) + "\"=\"" + song.toUtf8() + "\"\n";
    }
    ProgramRun run(&x, "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n"
                       "\"AutoRun\"=\"1\"\n\"Iconic\"=\"1\"\n" +
                           list);
    ASSERT_TRUE(run.start());
    const qint64 pid = run.process().processId();
    // The last half second of what went out.
    auto sounding = [&] { return soundBetween(run, run.wavFrames() - 22050, run.wavFrames()); };
    auto silent = [&] {
        const qint64 end = run.wavFrames();
        return end > 22050 && !soundBetween(run, end - 22050, end);
    };
    ASSERT_TRUE(TestApp::waitFor(sounding, 30000)) << "not playing";
    const QString title = QStringLiteral("Zuvola version 1.06");
    EXPECT_TRUE(x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--name"), title})
                    .isEmpty())
        << "the main window is mapped";

    // The icon sits in trayer's window, alone.
    QString trayer;
    XSession::Geometry g;
    ASSERT_TRUE(TestApp::waitFor(
        [&] {
            trayer = x.xdotool({QStringLiteral("search"), QStringLiteral("--class"),
                                QStringLiteral("trayer")})
                         .split(QLatin1Char('\n'))
                         .last();
            g = x.geometry(trayer);
            return !trayer.isEmpty() && g.width > 1;
        },
        30000))
        << "no icon in the tray";
    const QString cx = QString::number(g.x + g.width / 2), cy = QString::number(g.y + g.height / 2);
    auto click = [&](const char* button) {
        x.xdotool({QStringLiteral("mousemove"), cx, cy});
        x.xdotool({QStringLiteral("click"), QString::fromUtf8(button)});
    };
    // A freshly embedded icon may lose its first click: click again until one gets through.
    auto clickUntil = [&](const char* button, auto done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            click(button);
            if (TestApp::waitFor(done, 10000))
                return true;
        }
        return false;
    };
    // The icon itself is one of the program's windows; a menu adds another.
    const int alone = int(x.shownWindowsOf(pid).size());
    auto menuOpen = [&] { return x.shownWindowsOf(pid).size() > alone; };

    EXPECT_TRUE(clickUntil("1", silent)) << "the left click did not stop the music";
    EXPECT_TRUE(clickUntil("1", sounding)) << "the left click did not start it again";

    // The menu's 設定(&P) shows the window; its 終了(&C) ends the program.
    ASSERT_TRUE(clickUntil("3", menuOpen)) << "no menu";
    x.xdotool({QStringLiteral("key"), QStringLiteral("p")});
    EXPECT_FALSE(x.waitForShownWindow(title).isEmpty()) << "設定(&P) did not show the window";
    const int shown = int(x.shownWindowsOf(pid).size());
    ASSERT_TRUE(clickUntil("3", [&] { return x.shownWindowsOf(pid).size() > shown; })) << "no menu";
    x.xdotool({QStringLiteral("key"), QStringLiteral("c")});
    ASSERT_TRUE(run.process().waitForFinished(30000)) << "終了(&C) did not end the program";
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << "crashed at the end";
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_EQ(storeValue(run.storePath(), "General", "AutoRun"), QStringLiteral("1"));
    EXPECT_EQ(storeValue(run.storePath(), "General", "Iconic"), QStringLiteral("1"));
    EXPECT_EQ(storeValue(run.storePath(), "List", "FileCount"), QStringLiteral("3"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
