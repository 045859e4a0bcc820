// The settings survive a restart of the built program, and a kill during a save never
// leaves a store that fails to load.
#include "ProgramRun.h"
#include "RegistryStore.h"
#include "TestApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Runs the built program on an X display, changes its settings by mouse, keyboard or signal, and
// then reads the store file from the test process to see what reached the disk. One ProgramRun is
// started several times over the same store, so what one run saves is what the next one loads. The
// store is read after the program has been waited for, since saving is part of its ending. Values
// come back cut at their first NUL, and a missing one reads as "(none)", which keeps it apart from
// one saved empty.
QString value(const QString& storePath, const char* section, const char* name)
{
    RegistryStore store(storePath);
    const auto v = store.value(QByteArray("Software\\Mirokuza\\Zuvola\\") + section, name);
    return v ? QString::fromUtf8(v->data.left(v->data.indexOf('\0'))) : QStringLiteral("(none)");
}

TEST(SettingsEndToEnd, ChangedThroughTheWindowAndFoundAfterARestart)
{
    XSession x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(&x);
    ASSERT_TRUE(run.start());
    QString w = x.waitForShownWindow(QStringLiteral("Zuvola version 1.06"));
    ASSERT_FALSE(w.isEmpty());
    // What the window has beyond 449 pixels is taken as the menu bar, whose height depends on font
    // and style. A window 475 high gives 26, so IsDir is clicked at y = 26 + 88 + 56 = 170.
    const int menu = x.geometry(w).height - 449;
    x.click(w, 24, menu + 88 + 56);  // IsDir
    x.click(w, 48, menu + 88 + 72);  // SubDIR, enabled by folder mode
    x.click(w, 150, menu + 88 + 94); // DirName
    x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"),
               QStringLiteral("/srv/music")});
    // ファイル(F) → 終了(C), from the keyboard.
    const qint64 pid = run.process().processId();
    x.xdotool({QStringLiteral("key"), QStringLiteral("alt+f")});
    // The letter picks the menu entry only while the menu is open. The open menu counts as the
    // process's second shown window, so the key waits for it.
    ASSERT_TRUE(TestApp::waitFor([&] { return x.shownWindowsOf(pid).size() >= 2; }, 30000))
        << "the menu did not open";
    x.xdotool({QStringLiteral("key"), QStringLiteral("c")});
    ASSERT_TRUE(run.process().waitForFinished(30000));
    EXPECT_EQ(value(run.storePath(), "General", "IsDir"), QStringLiteral("1"));
    EXPECT_EQ(value(run.storePath(), "General", "SUBDir"), QStringLiteral("1"));
    EXPECT_EQ(value(run.storePath(), "General", "DirName"), QStringLiteral("/srv/music"));

    // Started again, the window shows them: a second close writes back the same values.
    QFile::remove(run.storePath() + QStringLiteral(".before"));
    QFile::copy(run.storePath(), run.storePath() + QStringLiteral(".before"));
    // Nothing is clicked or typed in this run, so the values its close saves can only be the ones
    // it loaded.
    ASSERT_TRUE(run.start());
    w = x.waitForShownWindow(QStringLiteral("Zuvola version 1.06"));
    ASSERT_FALSE(w.isEmpty());
    x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), w});
    x.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(run.process().waitForFinished(30000));
    EXPECT_EQ(value(run.storePath(), "General", "IsDir"), QStringLiteral("1"));
    EXPECT_EQ(value(run.storePath(), "General", "SUBDir"), QStringLiteral("1"));
    EXPECT_EQ(value(run.storePath(), "General", "DirName"), QStringLiteral("/srv/music"));
}

TEST(SettingsEndToEnd, EndingTheProgramSavesAndAKillNeverBreaksTheStore)
{
    // Ten thousand entries make the save long enough for a kill to land inside it, and the names
    // carry a non-ASCII character through every load and save.
    QByteArray list = "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n"
                      "\"FileCount\"=\"10000\"\n";
    for (int i = 0; i < 10000; ++i)
        list += "\"FILE" + QByteArray::number(i) + "\"=\"/music/曲 " + QByteArray::number(i) +
                ".mid\"\n";
    XSession x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(&x, list);
    const QString title = QStringLiteral("Zuvola version 1.06");
    // A signal to end the program saves the settings like closing does.
    ASSERT_TRUE(run.start());
    ASSERT_FALSE(x.waitForWindow(title, 30000).isEmpty());
    ::kill(pid_t(run.process().processId()), SIGTERM);
    ASSERT_TRUE(run.process().waitForFinished(30000));
    // The seeded store has no Window section, so finding Top shows that the signal led to a save.
    EXPECT_NE(value(run.storePath(), "Window", "Top"), QStringLiteral("(none)"));
    // Killed at random moments of that save, the program leaves a store that loads whole.
    QStringList notices;
    // The handler works in the test process: it gathers what RegistryStore reports when value()
    // opens the store below.
    RegistryStore::setNoticeHandler([&](const QString& m) { notices << m; });
    for (int attempt = 0; attempt < 12; ++attempt) {
        ASSERT_TRUE(run.start());
        ASSERT_FALSE(x.waitForWindow(title, 30000).isEmpty());
        ::kill(pid_t(run.process().processId()), SIGTERM);
        // The delay is 0 to 39 ms after SIGTERM, so over twelve attempts the kill can fall before,
        // during or after the save. It cannot be caught, so the program gets no chance to tidy up.
        QThread::msleep(QRandomGenerator::global()->bounded(0, 40));
        run.process().kill();
        run.process().waitForFinished(5000);
        // The old and the new store hold the same list, so these values must be there whichever of
        // the two the kill left. The last entry shows that the list was not cut short.
        EXPECT_EQ(value(run.storePath(), "List", "FileCount"), QStringLiteral("10000"));
        EXPECT_EQ(value(run.storePath(), "List", "FILE9999"), QStringLiteral("/music/曲 9999.mid"));
    }
    RegistryStore::setNoticeHandler({});
    EXPECT_TRUE(notices.isEmpty());
    // Notices cover only loads made in this process. The folder is searched as well because the
    // program loads the store itself at each start.
    EXPECT_TRUE(QDir(run.dir() + QStringLiteral("/zuvola"))
                    .entryList({QStringLiteral("*.damaged-*")})
                    .isEmpty());
}

TEST(SettingsEndToEnd, ASignalEndsTheProgramEvenWhenTheStoreCannotBeWritten)
{
    XSession x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(&x);
    const QByteArray folder = QFile::encodeName(run.dir() + QStringLiteral("/zuvola"));
    // Mode 0555 still lets the store be found and read, but an ordinary user can no longer create
    // or rename files beside it.
    ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
    run.setCaptureErrors(true);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        ASSERT_TRUE(run.start());
        // The window shows once the event loop runs, which is where the signal is read.
        ASSERT_FALSE(x.waitForWindow(QStringLiteral("Zuvola version 1.06"), 30000).isEmpty());
        ::kill(pid_t(run.process().processId()), sig);
        ASSERT_TRUE(run.process().waitForFinished(30000)) << "still running";
        // Death by an unhandled signal would count as CrashExit. A normal exit with a non-zero
        // code means the program took the signal, tried to save and reported the failure.
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
        EXPECT_NE(run.process().exitCode(), 0);
        EXPECT_TRUE(run.standardError().contains(folder)) << "the failure goes to standard error";
    }
    ::chmod(folder.constData(), 0700);
}

TEST(SettingsEndToEnd, ASignalDuringAStartUpMessageEndsTheProgram)
{
    XSession x;
    ASSERT_TRUE(x.ok());
    // Auto-start with a song that is not there: its message shows before the main loop runs.
    ProgramRun run(&x, "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n"
                       "\"AutoRun\"=\"1\"\n"
                       "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n"
                       "\"FileCount\"=\"1\"\n\"FILE0\"=\"/no/such/song.mid\"\n");
    ASSERT_TRUE(run.start());
    // Seeing the box first makes sure the signal arrives while the message is still waiting for an
    // answer.
    ASSERT_FALSE(x.waitForShownWindow(QStringLiteral("Zuvola")).isEmpty()) << "no message";
    ::kill(pid_t(run.process().processId()), SIGTERM);
    ASSERT_TRUE(run.process().waitForFinished(30000)) << "the signal was lost";
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_NE(value(run.storePath(), "Window", "Top"), QStringLiteral("(none)")) << "saved";
}

} // namespace

int main(int argc, char** argv)
{
    // Needed for the Qt process and event handling used here; the windows belong to the child
    // programs, so no GUI application is made.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
