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
    QThread::sleep(2);
    const QString title = QStringLiteral("Zuvola version 1.06");
    EXPECT_TRUE(x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--name"), title})
                    .isEmpty())
        << "the main window is mapped";
    EXPECT_TRUE(soundBetween(run, run.wavFrames() - 22050, run.wavFrames())) << "not playing";

    // The icon sits in trayer's window, alone.
    const QString trayer =
        x.xdotool({QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("trayer")})
            .split(QLatin1Char('\n'))
            .last();
    ASSERT_FALSE(trayer.isEmpty());
    const XSession::Geometry g = x.geometry(trayer);
    ASSERT_GT(g.width, 0);
    const QString cx = QString::number(g.x + g.width / 2), cy = QString::number(g.y + g.height / 2);
    auto click = [&](const char* button) {
        x.xdotool({QStringLiteral("mousemove"), cx, cy});
        QThread::msleep(200);
        x.xdotool({QStringLiteral("click"), QString::fromUtf8(button)});
    };

    click("1"); // stop
    qint64 at = run.wavFrames();
    QThread::msleep(1200);
    EXPECT_FALSE(soundBetween(run, at + 44100 / 4, run.wavFrames())) << "still sounding";
    click("1"); // play again
    QThread::msleep(1000);
    at = run.wavFrames();
    QThread::msleep(500);
    EXPECT_TRUE(soundBetween(run, at - 22050, run.wavFrames())) << "did not start again";

    // The menu's 設定(&P) shows the window; its 終了(&C) ends the program.
    click("3");
    QThread::msleep(500);
    x.xdotool({QStringLiteral("key"), QStringLiteral("p")});
    EXPECT_FALSE(x.waitForWindow(title, 3000).isEmpty());
    EXPECT_FALSE(x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--name"), title})
                     .isEmpty())
        << "設定(&P) did not show the window";
    click("3");
    QThread::msleep(500);
    x.xdotool({QStringLiteral("key"), QStringLiteral("c")});
    ASSERT_TRUE(run.process().waitForFinished(5000)) << "終了(&C) did not end the program";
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
