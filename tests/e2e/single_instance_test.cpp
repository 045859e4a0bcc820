// One running copy per user: later starts hand their files over and end; a stale socket is
// taken over; a socket path that cannot be trusted makes the copy run alone.
#include "DeviceErrors.h"
#include "ProgramRun.h"
#include "RegistryStore.h"
#include "SmfWriter.h"
#include "TestApp.h"
#include "WavReader.h"
#include "XSession.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Starts several copies of the program against one private runtime directory and checks which of
// them end, which go on and which one plays. The shared XDG_RUNTIME_DIR is what lets the copies of
// a test meet at one socket, away from any copy the user has running. A test waits for the socket
// before starting a later copy, as that copy would otherwise find nobody to hand its files to.
// Results are read from outside: exit codes, standard error, the WAV each copy writes and the list
// it saves on ending.
const QString kSocketName = QStringLiteral("io.github.zuvola.Zuvola.socket");

class SingleInstanceTest : public ::testing::Test
{
protected:
    QString socketPath() const { return runtime.path() + QLatin1Char('/') + kSocketName; }
    // Tells only that a socket stands at the path, not that a process answers on it: after a kill
    // it is still true. lstat looks at the path itself, so a symbolic link to a socket does not
    // count.
    bool socketListening() const
    {
        struct stat st;
        return ::lstat(socketPath().toUtf8().constData(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    // The environment has to be set before the start. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    std::unique_ptr<ProgramRun> run(const QStringList& arguments)
    {
        auto r = std::make_unique<ProgramRun>(nullptr);
        r->setEnv(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        EXPECT_TRUE(r->start(arguments));
        return r;
    }
    QString song(const char* name)
    {
        const QString path = songs.path() + QLatin1Char('/') + QString::fromUtf8(name);
        EXPECT_TRUE(writeFile(path, makeOneNoteSmf(1500, 72, 19)));
        return path;
    }
    // Reads the whole recording again at each poll, so sound from any earlier moment counts. A
    // test that wants to link sound to a handed file must first know that the copy was silent.
    static bool sounds(const ProgramRun& r)
    {
        return TestApp::waitFor([&] { return Wav::read(r.wav()).anySound(0.003f); }, 15000);
    }
    // Use it once per start: waitForFinished also returns false for a process already known to
    // have ended.
    static bool ends(ProgramRun& r, int ms = 10000) { return r.process().waitForFinished(ms); }
    // Success here is the wait timing out, so each passing call takes the full 1.5 seconds.
    static bool keepsRunning(ProgramRun& r) { return !r.process().waitForFinished(1500); }
    // Meaningful once the copy has ended, as the list is saved then. A missing entry gives an
    // empty string.
    static QString listEntry(const ProgramRun& r, int i)
    {
        RegistryStore store(r.storePath());
        const auto v =
            store.value("Software\\Mirokuza\\Zuvola\\List", "FILE" + QByteArray::number(i));
        return v ? QString::fromUtf8(v->data.left(v->data.indexOf('\0'))) : QString();
    }

    // Both outlive the ProgramRun objects local to a test body, so the directories are removed
    // after those are gone.
    QTemporaryDir runtime, songs;
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsFilesOverAndEnds)
{
    auto first = run({});
    ASSERT_TRUE(TestApp::waitFor([&] { return socketListening(); }, 15000));
    // This silence is the baseline for sounds() below: whatever is heard later comes from the
    // handed file.
    EXPECT_FALSE(Wav::read(first->wav()).anySound(0.003f)) << "stopped at start";

    const QString a = song("a.mid");
    auto second = run({a});
    ASSERT_TRUE(ends(*second));
    EXPECT_EQ(second->process().exitCode(), 0);
    EXPECT_TRUE(sounds(*first)) << "the running copy did not play the handed file";

    // Without files the running copy's window comes up; the later start ends all the same.
    auto third = run({});
    ASSERT_TRUE(ends(*third));

    // Files that cannot be played: the command says why on its standard error and fails (the
    // running copy says it too, see below).
    const QString missing = songs.path() + QStringLiteral("/missing.mid");
    const QString text = songs.path() + QStringLiteral("/text.mid");
    ASSERT_TRUE(writeFile(text, "not a song"));
    // Built by hand instead of with run(), because capturing standard error must be set up before
    // the start.
    auto refused = std::make_unique<ProgramRun>(nullptr);
    refused->setEnv(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    refused->setCaptureErrors(true);
    ASSERT_TRUE(refused->start({missing, text}));
    ASSERT_TRUE(ends(*refused));
    EXPECT_NE(refused->process().exitCode(), 0);
    const QString said = QString::fromUtf8(refused->standardError());
    // Each refused file needs its own line with its path, so one failure must not hide the other.
    EXPECT_TRUE(said.contains(missing + QStringLiteral(": ") + MciText::FileNotFound))
        << said.toStdString();
    EXPECT_TRUE(said.contains(text + QStringLiteral(": ") + MciText::NotMidi))
        << said.toStdString();

    // --new-instance runs beside it.
    auto fourth = run({QStringLiteral("--new-instance")});
    // The first copy still holds the socket, so without the option this start would hand over and
    // end like the third.
    EXPECT_TRUE(keepsRunning(*fourth));

    first->process().terminate(); // saved as the user's closing would save
    ASSERT_TRUE(ends(*first));
    EXPECT_EQ(listEntry(*first, 0), a);
    fourth->process().terminate();
    ASSERT_TRUE(ends(*fourth));
}

// The copy that runs tells its own user what is wrong with a file handed to it: the later
// start may have come from a file manager, with no terminal to read.
TEST_F(SingleInstanceTest, TheRunningCopyShowsWhyAHandedFileCannotPlay)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no X server";
    ProgramRun first(&x);
    first.setEnv(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    ASSERT_TRUE(first.start());
    ASSERT_FALSE(x.waitForShownWindow(QStringLiteral("Zuvola version 1.06")).isEmpty());
    ASSERT_TRUE(TestApp::waitFor([&] { return socketListening(); }, 15000));
    // The main window is already shown and its title begins with the same word, so the lookup has
    // to match whole titles for this to pass. It makes sure the box found later was caused by the
    // handed file.
    ASSERT_TRUE(x.waitForShownWindow(QStringLiteral("Zuvola"), 500).isEmpty()) << "no box yet";

    const QString text = songs.path() + QStringLiteral("/text.mid");
    ASSERT_TRUE(writeFile(text, "not a song"));
    ProgramRun later(&x);
    later.setEnv(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    later.setCaptureErrors(true);
    ASSERT_TRUE(later.start({text}));
    // The box is answered only further down, so the later start must end without waiting for the
    // user of the running copy.
    ASSERT_TRUE(ends(later));
    EXPECT_NE(later.process().exitCode(), 0);
    const QString box = x.waitForShownWindow(QStringLiteral("Zuvola"), 15000);
    ASSERT_FALSE(box.isEmpty()) << "the running copy said nothing";
    EXPECT_TRUE(first.process().state() == QProcess::Running);
    x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), box});
    x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(first.endsCleanly());
}

TEST_F(SingleInstanceTest, AKilledCopysSocketIsTakenOver)
{
    auto killed = run({});
    ASSERT_TRUE(TestApp::waitFor([&] { return socketListening(); }, 15000));
    killed->process().kill();
    ASSERT_TRUE(ends(*killed));
    // Checks the setting of the test: without a leftover socket the next start would have nothing
    // to take over.
    ASSERT_TRUE(socketListening()) << "the socket should be left behind";

    auto next = run({});
    EXPECT_TRUE(keepsRunning(*next));
    auto handing = run({song("b.mid")});
    // If the new copy did not listen, this start would become a running copy itself and the wait
    // would time out.
    ASSERT_TRUE(ends(*handing)) << "the new copy does not listen";
    EXPECT_TRUE(sounds(*next));
}

TEST_F(SingleInstanceTest, AnUntrustedSocketPathMakesTheCopyRunAlone)
{
    struct Case
    {
        const char* what;
        // Puts the obstacle at the socket path; false means it cannot be made here, and the case
        // is skipped.
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"a plain file", [&] { return writeFile(socketPath(), "not a socket"); }},
        {"a socket of another user",
         [&] {
             if (::getuid() != 0)
                 return false; // only root can give a socket away
             // A socket left at the path, then given away.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             // Zeroing the structure and copying at most one byte less than the field holds keeps
             // the path NUL-terminated.
             sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, socketPath().toUtf8().constData(),
                          sizeof address.sun_path - 1);
             // bind creates the socket in the file system, and closing the descriptor does not
             // remove it, so it stays for chown to give away.
             const bool bound =
                 ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound && ::chown(socketPath().toUtf8().constData(), 65534, 65534) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, since bind fails on a path that exists.
        QFile::remove(socketPath());
        if (!c.make()) {
            std::printf("skipped: %s cannot be made here\n", c.what);
            continue;
        }
        struct stat before;
        ASSERT_EQ(::lstat(socketPath().toUtf8().constData(), &before), 0);
        auto alone = run({});
        auto another = run({song("c.mid")});
        EXPECT_TRUE(keepsRunning(*alone));
        // Had this copy handed its song to anyone, it would have ended as later starts do.
        EXPECT_TRUE(keepsRunning(*another)) << "handed its files to a path not trusted";
        struct stat after;
        ASSERT_EQ(::lstat(socketPath().toUtf8().constData(), &after), 0);
        // Removing the path and making a new socket would normally give another inode, so equal
        // numbers show the entry was left in place.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the path was taken over";
        EXPECT_EQ(after.st_uid, before.st_uid);
        for (auto* r : {alone.get(), another.get()}) {
            r->process().terminate();
            EXPECT_TRUE(ends(*r));
        }
    }
    QFile::remove(socketPath());
}

TEST(CommandLine, HelpAndVersionNeedNoDisplay)
{
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromUtf8(name));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZUVOLA_EXE), {QString::fromUtf8(option)});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // Comparing with a std::string compares the text; two char pointers would compare
        // addresses.
        EXPECT_TRUE(out.contains(option == std::string("--help") ? QStringLiteral("--new-instance")
                                                                 : QStringLiteral("zuvola 1.")))
            << out.toStdString();
        // Even a warning about the absent display would fail this.
        EXPECT_TRUE(p.readAllStandardError().isEmpty());
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runProgramTests(argc, argv);
}
