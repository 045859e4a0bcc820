// What the desktop hands the main window: files to open, and the start at login.
#include "Autostart.h"
#include "DesktopLink.h"
#include "DeviceErrors.h"
#include "MainWindowFixture.h"
#include "MprisPlayer.h"
#include "MprisService.h"
#include "PathCodec.h"
#include "SmfWriter.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <cstdio>

namespace {

// Checks how the main window answers requests from the desktop: files to open, play and pause over
// MPRIS, and the start at login. The fixture uses this one id for the application and for
// Autostart, so that the window's menu item and the tests look at the same entry file. Songs are
// written as real MIDI data, because opening reads them. What was played is then seen in the
// player script's open path, and what was refused in the recorded message boxes. Many effects come
// after the call, so tests wait for them or let the events settle before checking that nothing
// happened.
const QString kId = QStringLiteral("io.github.zuvola.Zuvola");

class DesktopTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        QGuiApplication::setDesktopFileName(kId);
        // The entry lies in a folder shared by the tests, so one left by an earlier test would
        // make the login item start out checked.
        QFile::remove(Autostart::EntryPath(kId));
    }
    // A real song: whether a file plays is decided by reading it.
    QString song(const QString& relative)
    {
        const QString path = touch(relative);
        EXPECT_TRUE(writeFile(path, makeOneNoteSmf(100)));
        return path;
    }
    // Returns the full text of each box, in the order shown, and checks on the way that each has
    // the application's title and the stop icon.
    QStringList refusedNames() const
    {
        QStringList names;
        for (const ShownBox& b : TestApp::get().boxes) {
            EXPECT_EQ(b.caption, Application::instance()->Title());
            EXPECT_TRUE(b.flags & MB_ICONSTOP);
            names << b.text;
        }
        return names;
    }
    // As an open says it: the file, and what is wrong with it.
    static QString refusal(const QString& path, const QString& why)
    {
        return path + QLatin1Char('\n') + why + QLatin1Char('.');
    }
};

TEST_F(DesktopTest, OpenedFilesJoinTheListAndTheFirstPlaysAtOnce)
{
    const QString a = song(QStringLiteral("a.mid")), b = song(QStringLiteral("b.MID"));
    const QString kept = song(QStringLiteral("kept.mid"));
    setList({kept});
    // The list already holds `kept`, so it keeps its place; `a` is added once though given twice,
    // and "b.MID" passes despite its capitals. Play starts with `a`, the first file given, not the
    // first in the list.
    window->OpenFiles({a, kept, b, a});
    EXPECT_EQ(entries(), (QStringList{kept, a, b})) << "each file once, in the given order";
    EXPECT_TRUE(window->Playing());
    EXPECT_EQ(window->BGM->currentText(), a);
    EXPECT_EQ(script.openPath, encodePath(a));
    // Nothing was playing, so the song opened directly and was never pending.
    EXPECT_TRUE(window->PendingSong().isEmpty());
    EXPECT_TRUE(boxes().empty());

    // While playing, the next file switches the chain at once, as a double click does.
    window->OpenFiles({kept});
    // With a song running, the new one is only noted here and opened a little later, hence the
    // wait. It is in the list already, so the list stays at three.
    EXPECT_EQ(window->PendingSong(), kept);
    ASSERT_TRUE(TestApp::waitFor([&] { return script.openPath == encodePath(kept); }, 3000));
    EXPECT_EQ(window->BGM->currentText(), kept);
    EXPECT_EQ(entries().size(), 3);
}

TEST_F(DesktopTest, WhatIsNoReadableMidiFileIsRefusedWithItsReason)
{
    const QString good = song(QStringLiteral("good.mid"));
    const QString text = touch(QStringLiteral("text.mid"));
    writeFile(text, "not a song");
    // Holds a valid song, so only its extension can be the reason, and the reason given differs
    // from that for bad content.
    const QString wrongExt = song(QStringLiteral("song.txt"));
    QDir().mkpath(songs.path() + QStringLiteral("/folder.mid"));
    // Old archives hold Shift-JIS names: played and kept byte for byte.
    const QByteArray sjisBytes = encodePath(songs.path()) + "/\x83\x56\x83\x93.mid";
    const QString sjis = decodePath(sjisBytes);
    // Opened by its raw bytes with the C library, since the name has to reach the disk
    // unconverted.
    std::FILE* f = std::fopen(sjisBytes.constData(), "wb");
    ASSERT_NE(f, nullptr);
    // Qt's removal of the folder cannot name it.
    const struct RemoveAtEnd
    {
        QByteArray path;
        // A destructor does it, so the file also goes when an ASSERT leaves the test early.
        ~RemoveAtEnd() { std::remove(path.constData()); }
    } removeSjis{sjisBytes};
    const QByteArray smf = makeOneNoteSmf(100);
    std::fwrite(smf.constData(), 1, size_t(smf.size()), f);
    std::fclose(f);

    // Four bad files come before the two good ones: each is refused with its own box, and none
    // keeps the later files from being added.
    window->OpenFiles({songs.path() + QStringLiteral("/missing.mid"), text, wrongExt,
                       songs.path() + QStringLiteral("/folder.mid"), sjis, good});
    EXPECT_EQ(
        refusedNames(),
        (QStringList{refusal(songs.path() + QStringLiteral("/missing.mid"), MciText::FileNotFound),
                     refusal(text, MciText::NotMidi), refusal(wrongExt, MciText::NoDeviceForType),
                     refusal(songs.path() + QStringLiteral("/folder.mid"), MciText::NotMidi)}));
    EXPECT_EQ(entries(), (QStringList{sjis, good}));
    // The way from bytes to text and back must lose nothing, or the file could no longer be opened
    // from the list.
    EXPECT_EQ(encodePath(entries().first()), sjisBytes);
    EXPECT_EQ(script.openPath, sjisBytes) << "the first readable file plays";

    boxes().clear();
    // Stops the music first, so that opening only unreadable files can be seen not to start it
    // again.
    window->Button1->click();
    window->OpenFiles({text});
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_FALSE(window->Playing()) << "nothing to play: the stop stays";
}

TEST_F(DesktopTest, EveryPlayAndStopIsReported)
{
    QSignalSpy changes(window.get(), &TZUVOLAMAIN::PlayerChanged);
    setList({song(QStringLiteral("a.mid"))});
    window->Button2->click();
    EXPECT_EQ(changes.count(), 1);
    ASSERT_TRUE(endSongAndWaitForNextOpen());
    EXPECT_EQ(changes.count(), 2) << "a song's end starts the next one";
    window->Button1->click();
    EXPECT_EQ(changes.count(), 3);
    // A play that an exception cuts short is reported too.
    setList({});
    // With the list and the edit field both empty there is nothing to play, so this attempt ends
    // in one message box and still counts as a change.
    window->BGM->setEditText(QString());
    window->Button2->click();
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(boxes().size(), 1u);
}

// MPRIS: CanPlay says whether a play would find a song, and a play asked for while it is false
// does nothing; Pause does nothing, CanPause being false.
TEST_F(DesktopTest, MprisPlaysOnlyWhatThereIsAndNeverPauses)
{
    TDesktopLink link(window.get(), nullptr);
    MprisService* mpris = link.Mpris();
    auto* player = mpris->findChild<MprisPlayer*>();
    ASSERT_NE(player, nullptr);
    // Asks anew at each call, because the answer follows the list, the mode and the folder name
    // without any play in between.
    const auto canPlay = [&] { return player->property("CanPlay").toBool(); };
    EXPECT_FALSE(canPlay()) << "an empty list";
    player->Play();
    player->PlayPause();
    // Play requests may take effect after the call, so they get time to do harm before the checks.
    settle(50);
    EXPECT_FALSE(window->Playing());
    EXPECT_TRUE(boxes().empty()) << "no message for a request from outside that cannot be met";

    const QString a = song(QStringLiteral("a.mid"));
    setList({a});
    EXPECT_TRUE(canPlay());
    // Folder mode makes the folder decide: the song in the list no longer counts, and only an
    // existing folder with songs turns CanPlay on again.
    window->IsDir->setChecked(true);
    window->DirName->setText(songs.path() + QStringLiteral("/missing"));
    EXPECT_FALSE(canPlay()) << "a folder that is not there";
    window->DirName->setText(songs.path());
    EXPECT_TRUE(canPlay());

    player->Play();
    ASSERT_TRUE(TestApp::waitFor([&] { return window->Playing(); }, 3000));
    player->Pause();
    settle(50);
    EXPECT_TRUE(window->Playing()) << "a pause stopped the music";
    EXPECT_TRUE(mpris->Playing());
}

TEST_F(DesktopTest, LoginItemWritesAndRemovesTheAutostartEntry)
{
    const QString path = Autostart::EntryPath(kId);
    // The entry lies below the test's own directory, so the user's real autostart folder is not
    // touched.
    EXPECT_TRUE(path.startsWith(TestApp::get().dir() + QStringLiteral("/autostart/")));
    // Stands in for opening the menu, which is when the mark is read again from the file.
    emit window->KF1->aboutToShow();
    EXPECT_FALSE(window->KL1->isChecked());

    window->KL1->trigger();
    EXPECT_TRUE(window->KL1->isChecked());
    QFile entry(path);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    entry.close();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + "\n"))
        << text.constData();
    EXPECT_TRUE(text.contains("\nName=" + TestApp::get().app().Title().toUtf8() + "\n"));

    // The mark shows the folder as it is whenever the menu opens: turned off elsewhere...
    ASSERT_TRUE(entry.open(QIODevice::Append));
    // An entry with Hidden=true counts as switched off although the file is still there.
    entry.write("Hidden=true\n");
    entry.close();
    emit window->KF1->aboutToShow();
    EXPECT_FALSE(window->KL1->isChecked());
    // ...or removed.
    window->KL1->trigger();
    // Switching on again has to get rid of the appended Hidden line, not just find the file
    // present.
    EXPECT_TRUE(Autostart::Enabled(kId));
    QFile::remove(path);
    emit window->KF1->aboutToShow();
    EXPECT_FALSE(window->KL1->isChecked());
    // On, then off: the second trigger removes the file and does not merely mark it hidden.
    window->KL1->trigger();
    window->KL1->trigger();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(window->KL1->isChecked());
    EXPECT_TRUE(boxes().empty());
}

TEST_F(DesktopTest, LoginItemThatCannotWriteSaysSoAndKeepsItsMarkTrue)
{
    // A file where the autostart folder should be.
    const QString folder = TestApp::get().dir() + QStringLiteral("/autostart");
    // The folder must go first, or the plain file of the same name could not be created.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(writeFile(folder, "in the way"));
    window->KL1->trigger();
    // Cleared away before the first ASSERT, which could leave the test early and block the folder
    // for later tests.
    QFile::remove(folder);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text,
              QStringLiteral("'%1' に書き込めません.").arg(Autostart::EntryPath(kId)));
    // Triggering a checkable action flips its mark by itself, so after the failed write the mark
    // has to be set back.
    EXPECT_FALSE(window->KL1->isChecked());
}

TEST(AutostartExec, QuotedAsTheDesktopEntryFormatAsks)
{
    struct Case
    {
        const char* program;
        const char* exec;
    };
    // Two layers of escaping apply. A space only needs quotes, and "%" is doubled without them.
    // "$", a quote or a backslash gets a backslash inside the quotes, and then each backslash is
    // doubled for the file: a$b becomes a\$b and then a\\$b, and a single backslash ends up as
    // four.
    const Case cases[] = {
        {"/usr/bin/zuvola", "/usr/bin/zuvola"},
        {"/opt/my apps/zuvola", "\"/opt/my apps/zuvola\""},
        {"/opt/100%/zuvola", "/opt/100%%/zuvola"},
        {"/opt/a$b/zuvola", "\"/opt/a\\\\$b/zuvola\""},
        {"/opt/a\"b/zuvola", "\"/opt/a\\\\\"b/zuvola\""},
        {"/opt/a\\b/zuvola", "\"/opt/a\\\\\\\\b/zuvola\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Autostart::ExecValue(QString::fromUtf8(c.program)), QString::fromUtf8(c.exec))
            << c.program;
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
