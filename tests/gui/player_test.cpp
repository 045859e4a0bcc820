// Play, stop, the chain of songs and switching, on the real main window.
#include "DesktopLink.h"
#include "DeviceErrors.h"
#include "MainWindowFixture.h"
#include "MprisService.h"
#include "SmfWriter.h"

#include <QApplication>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <functional>
#include <sys/stat.h>

namespace {

class PlayerTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        a = touch(QStringLiteral("a.mid"));
        b = touch(QStringLiteral("b.mid"));
        c = touch(QStringLiteral("c.mid"));
        setList({a, b, c});
    }
    QString nowPlaying() const { return QString::fromUtf8(script.openPath); }
    void play() { window->Button2->click(); }
    QString a, b, c;
};

TEST_F(PlayerTest, PlayPicksFromTheListAndSetsTheButtons)
{
    play();
    EXPECT_TRUE(QStringList({a, b, c}).contains(window->BGM->currentText()));
    EXPECT_EQ(nowPlaying(), window->BGM->currentText());
    EXPECT_EQ(bgmItems(), QStringList({a, b, c}));
    EXPECT_EQ(window->BGM->currentIndex(), bgmItems().indexOf(window->BGM->currentText()))
        << "the drop-down list opens on the song that plays";
    EXPECT_EQ(script.plays, 1);
    EXPECT_TRUE(window->Button1->isEnabled());
    EXPECT_FALSE(window->Button2->isEnabled());
    EXPECT_TRUE(window->Playing());
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PlayerTest, EachEndStartsARandomNextSong)
{
    play();
    QSet<QString> heard{nowPlaying()};
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(endSongAndWaitForNextOpen());
        heard << nowPlaying();
    }
    EXPECT_GT(heard.size(), 1);
    EXPECT_EQ(script.plays, 13);
}

TEST_F(PlayerTest, RepeatStartsTheEndedSongAgain)
{
    play();
    const QString first = nowPlaying();
    window->N7->trigger();
    EXPECT_TRUE(window->RPCHK->isChecked());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(endSongAndWaitForNextOpen());
        EXPECT_EQ(nowPlaying(), first);
    }
    window->N7->trigger();
    EXPECT_FALSE(window->RPCHK->isChecked());
}

TEST_F(PlayerTest, ChoosingASongInTheComboBoxSwitchesAtOnce)
{
    play();
    const int chosenRow = (int(bgmItems().indexOf(nowPlaying())) + 1) % 3;
    const QString chosen = bgmItems().value(chosenRow);
    window->BGM->showPopup();
    QAbstractItemView* view = window->BGM->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(chosenRow, 0)).center());
    EXPECT_EQ(window->BGM->currentText(), chosen);
    EXPECT_EQ(script.log.back(), QStringLiteral("stop"));
    ASSERT_TRUE(TestApp::waitFor([&] { return nowPlaying() == chosen; }, 10000));
    EXPECT_EQ(window->BGM->currentIndex(), chosenRow);
    EXPECT_EQ(script.plays, 2);
    EXPECT_TRUE(window->PendingSong().isEmpty());
    // The chain goes on with random picks.
    ASSERT_TRUE(endSongAndWaitForNextOpen());
    EXPECT_EQ(script.plays, 3);
}

TEST_F(PlayerTest, TypedPathSwitchesOnlyWhenItNamesAFile)
{
    play();
    const QString before = nowPlaying();
    const int stops = script.stops;
    window->BGM->lineEdit()->selectAll();
    QTest::keyClicks(window->BGM->lineEdit(), songs.path()); // a folder: no switch
    EXPECT_EQ(script.stops, stops);
    QTest::keyClicks(window->BGM->lineEdit(), QStringLiteral("/nothing.mid"));
    EXPECT_EQ(script.stops, stops);
    EXPECT_EQ(nowPlaying(), before);
    window->BGM->lineEdit()->selectAll();
    QTest::keyClicks(window->BGM->lineEdit(), c);
    ASSERT_TRUE(TestApp::waitFor([&] { return script.plays == 2; }, 10000));
    EXPECT_EQ(nowPlaying(), c);
}

// A typed name of no file, left with Enter or Tab, is refused: the box says so and the field
// shows the song that plays again.
TEST_F(PlayerTest, ATypedNameOfNoFileIsRefusedWhenTheFieldIsLeft)
{
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    play();
    const QString playing = nowPlaying();
    const QString missing = songs.path() + QStringLiteral("/nothing.mid");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Tab}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Enter" : "Tab");
        boxes().clear();
        window->BGM->setFocus();
        ASSERT_TRUE(TestApp::waitFor([&] { return window->BGM->hasFocus(); }, 3000));
        window->BGM->lineEdit()->selectAll();
        QTest::keyClicks(window->BGM->lineEdit(), missing);
        QTest::keyClick(QApplication::focusWidget(), key);
        settle(50);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text,
                  missing + QLatin1Char('\n') + MciText::FileNotFound + QLatin1Char('.'));
        EXPECT_EQ(window->BGM->currentText(), playing);
        EXPECT_EQ(nowPlaying(), playing);
        EXPECT_TRUE(window->Playing());
    }
    // A name of a file is no business of leaving the field.
    boxes().clear();
    window->BGM->setFocus();
    window->BGM->lineEdit()->selectAll();
    QTest::keyClicks(window->BGM->lineEdit(), playing);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle(50);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PlayerTest, ChoosingThePlayingSongRestartsIt)
{
    play();
    const QString playing = nowPlaying();
    window->BGM->lineEdit()->selectAll();
    QTest::keyClicks(window->BGM->lineEdit(), playing);
    ASSERT_TRUE(TestApp::waitFor([&] { return script.plays == 2; }, 10000));
    EXPECT_EQ(nowPlaying(), playing);
}

TEST_F(PlayerTest, ChoosingWhileStoppedWaitsForThePlayButton)
{
    play();
    window->Button1->click();
    settle(50);
    const int plays = script.plays;
    window->BGM->lineEdit()->selectAll();
    QTest::keyClicks(window->BGM->lineEdit(), b);
    settle(TMediaPlayer::kMinimumPlayMs + 50);
    EXPECT_EQ(script.plays, plays);
    EXPECT_EQ(window->PendingSong(), b);
    window->RPCHK->setChecked(true); // the named song wins even over repeat
    window->BGM->setEditText(a);
    play();
    EXPECT_EQ(nowPlaying(), b);
    EXPECT_EQ(window->BGM->currentText(), b);
}

TEST_F(PlayerTest, DoubleClickingAListEntrySwitchesToIt)
{
    play();
    window->ListBox->setCurrentRow(2);
    const QRect rect = window->ListBox->visualItemRect(window->ListBox->item(2));
    // Only the left button's double click plays an entry.
    for (Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton})
        QTest::mouseDClick(window->ListBox->viewport(), other, {}, rect.center());
    settle(TMediaPlayer::kMinimumPlayMs + 50);
    EXPECT_EQ(script.stops, 0);
    QTest::mouseDClick(window->ListBox->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(TestApp::waitFor([&] { return script.plays == 2; }, 10000));
    EXPECT_EQ(nowPlaying(), c);
}

TEST_F(PlayerTest, StopEndsTheChain)
{
    play();
    window->Button1->click();
    EXPECT_FALSE(window->Playing());
    EXPECT_TRUE(window->Button2->isEnabled());
    EXPECT_FALSE(window->Button1->isEnabled());
    settle(TMediaPlayer::kMinimumPlayMs + 100);
    EXPECT_EQ(script.plays, 1);
    EXPECT_FALSE(script.endSong()) << "the device was stopped";
}

TEST_F(PlayerTest, StopStopsEvenWhenTheComboBoxWasCleared)
{
    play();
    window->BGM->lineEdit()->selectAll();
    QTest::keyClick(window->BGM->lineEdit(), Qt::Key_Delete);
    window->Button1->click();
    EXPECT_FALSE(window->Playing());
    EXPECT_EQ(script.stops, 1);
    EXPECT_TRUE(window->Button2->isEnabled());
    settle(TMediaPlayer::kMinimumPlayMs + 50);
    EXPECT_EQ(script.plays, 1) << "the stopped play's report ran nothing";
}

// Every way a stale report could reach the play action again: none of them may start a loop
// of opens.
TEST_F(PlayerTest, NoReportFeedsTheChainTwice)
{
    struct Case
    {
        const char* name;
        std::function<void()> act;
        int mostOpens = 2;
    };
    const Case cases[] = {
        {"the combo box cleared, then another song from the tray menu",
         [&] {
             play();
             window->BGM->lineEdit()->selectAll();
             QTest::keyClick(window->BGM->lineEdit(), Qt::Key_Delete);
             window->N8->trigger();
         }},
        {"a stop and a play while the ended song's report waits",
         [&] {
             play();
             script.endSong();
             settle(10);
             window->Button1->click();
             window->Button2->click();
         }},
        {"a switch while the ended song's report waits",
         [&] {
             play();
             script.endSong();
             settle(10);
             window->ListBox->setCurrentRow(1);
             window->ListBoxDblClick(window->ListBox);
         }},
        {"a failing open after a stop",
         [&] {
             play();
             script.endSong();
             settle(10);
             window->Button1->click();
             for (const QString& song : {a, b, c})
                 script.failPaths.insert(QFile::encodeName(song), MciText::FileNotFound);
             window->Button2->click();
         },
         // The play tries each of the three once.
         4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SetUp(); // a new window over the same three songs
        Application::Guard(window.get(), row.act);
        settle(1000);
        const auto opens = std::count_if(script.log.begin(), script.log.end(),
                                         [](const QString& l) { return l.startsWith("open "); });
        EXPECT_LE(opens, row.mostOpens);
        EXPECT_LE(boxes().size(), 1u);
        TearDown();
        script = DeviceScript();
    }
}

// A chain whose every song fails stops, says so once, and tells the truth: stopped in the window
// and the tray. The next play tries them all again.
TEST_F(PlayerTest, AChainWhoseEverySongFailsStopsAndPlaysAgainLater)
{
    setList({a});
    play();
    script.failPaths.insert(QFile::encodeName(a), MciText::FileNotFound);
    ASSERT_TRUE(endSongAndWaitForNextOpen());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes().back().text, QStringLiteral("再生できる曲がありません。\n") + a +
                                       QLatin1Char('\n') + MciText::FileNotFound +
                                       QLatin1Char('.'));
    EXPECT_FALSE(window->Playing());
    EXPECT_FALSE(window->Button1->isEnabled());
    EXPECT_TRUE(window->Button2->isEnabled());
    EXPECT_TRUE(window->TaskBar->Tips().endsWith(QStringLiteral("(停止中)")));
    script.failPaths.clear();
    window->Button2->click();
    EXPECT_TRUE(window->Playing());
    EXPECT_EQ(nowPlaying(), a);
}

// A play cut short by an error leaves one truth: stopped in the window, the tray icon and menu,
// and MPRIS alike, whether it came from the play button or from a song's end.
TEST_F(PlayerTest, AFailedPlayLeavesTheWindowTheTrayAndMprisStopped)
{
    TDesktopLink link(window.get(), nullptr);
    const auto expectStopped = [&] {
        EXPECT_FALSE(window->Playing());
        EXPECT_FALSE(window->Button1->isEnabled());
        EXPECT_TRUE(window->Button2->isEnabled());
        emit window->PopupMenu1->aboutToShow();
        EXPECT_TRUE(window->N5->isEnabled());
        EXPECT_FALSE(window->N6->isEnabled());
        EXPECT_FALSE(window->N8->isEnabled());
        EXPECT_TRUE(window->TaskBar->Tips().endsWith(QStringLiteral("(停止中)")));
        EXPECT_FALSE(window->TaskBar->Tips().endsWith(QStringLiteral("(停止中)(停止中)")));
        EXPECT_FALSE(link.Mpris()->Playing());
    };
    const QString bad1 = touch(QStringLiteral("bad/1.mid")),
                  bad2 = touch(QStringLiteral("bad/2.mid"));
    script.failPaths.insert(QFile::encodeName(bad1), MciText::NotMidi);
    script.failPaths.insert(QFile::encodeName(bad2), MciText::NotMidi);
    window->IsDir->setChecked(true);
    window->DirName->setText(songs.path() + QStringLiteral("/bad"));
    play();
    ASSERT_EQ(boxes().size(), 1u);
    {
        SCOPED_TRACE("a folder of bad songs");
        expectStopped();
    }
    window->DirName->setText(songs.path() + QStringLiteral("/none"));
    play();
    EXPECT_EQ(boxes().size(), 2u);
    {
        SCOPED_TRACE("then a folder that does not exist");
        expectStopped();
    }

    // The folder goes while a song of it plays: its end finds nothing to pick.
    window->DirName->setText(songs.path());
    play();
    ASSERT_TRUE(window->Playing());
    ASSERT_TRUE(link.Mpris()->Playing());
    window->DirName->setText(songs.path() + QStringLiteral("/none"));
    const size_t before = boxes().size();
    ASSERT_TRUE(script.endSong());
    ASSERT_TRUE(TestApp::waitFor([&] { return boxes().size() > before; }, 10000));
    SCOPED_TRACE("a chain whose folder went away");
    expectStopped();
}

// A song that cannot be played gives way to the others, which go on playing; it is not picked
// again while they remain, and the user hears of it once, without the music waiting.
TEST_F(PlayerTest, ASongThatCannotBeOpenedGivesWayToTheOthers)
{
    script.failPaths.insert(QFile::encodeName(b), MciText::NotMidi);
    play();
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(window->Playing());
        ASSERT_NE(nowPlaying(), b);
        ASSERT_TRUE(window->Button1->isEnabled());
        ASSERT_TRUE(endSongAndWaitForNextOpen());
    }
    const auto opensOfB =
        std::count(script.log.begin(), script.log.end(), QStringLiteral("open ") + b);
    // (Picked at random among three, it comes up within 30 picks all but always.)
    EXPECT_EQ(opensOfB, 1) << "not picked again";
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("再生できない曲を飛ばしました。\n") + b +
                                   QLatin1Char('\n') + MciText::NotMidi + QLatin1Char('.'));
}

// What the user names and cannot be played gets its message and leaves the program stopped,
// whatever played before.
TEST_F(PlayerTest, ANamedSongThatCannotBeOpenedLeavesTheProgramStopped)
{
    play();
    script.failPaths.insert(QFile::encodeName(b), MciText::Damaged);
    window->ListBox->setCurrentRow(1);
    window->ListBoxDblClick(window->ListBox);
    ASSERT_TRUE(TestApp::waitFor([&] { return !boxes().empty(); }, 10000));
    settle(TMediaPlayer::kMinimumPlayMs + 50);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, MciText::Damaged + QLatin1Char('.'));
    EXPECT_FALSE(window->Playing());
    EXPECT_FALSE(window->Button1->isEnabled());
    EXPECT_TRUE(window->Button2->isEnabled());
    EXPECT_TRUE(script.openPath.isEmpty()) << "nothing else started";
}

// The device given up (the sound server gone for 30 s): stopped, told once; the next play tries
// the device again.
TEST_F(PlayerTest, ADeviceThatGivesUpLeavesTheProgramStopped)
{
    const QString gone = MciText::NoAudioOutput.arg(QStringLiteral("自動"));
    play();
    ASSERT_TRUE(script.failSong(gone));
    ASSERT_TRUE(TestApp::waitFor([&] { return !window->Playing(); }, 10000));
    settle(TMediaPlayer::kMinimumPlayMs + 50);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, gone + QLatin1Char('.'));
    EXPECT_FALSE(window->Button1->isEnabled());
    EXPECT_TRUE(window->Button2->isEnabled());
    EXPECT_TRUE(window->TaskBar->Tips().endsWith(QStringLiteral("(停止中)")));
    // Still gone: one open, one message, stopped; back: it plays.
    script.deviceFault = gone;
    const int opens = int(std::count_if(script.log.begin(), script.log.end(),
                                        [](const QString& l) { return l.startsWith("open "); }));
    play();
    EXPECT_EQ(int(std::count_if(script.log.begin(), script.log.end(),
                                [](const QString& l) { return l.startsWith("open "); })),
              opens + 1);
    EXPECT_EQ(boxes().size(), 2u);
    EXPECT_FALSE(window->Playing());
    script.deviceFault.clear();
    play();
    EXPECT_TRUE(window->Playing());
}

// The song read ahead while one plays is the one the end then picks: the peek at the next
// random draw takes nothing from the draws themselves.
TEST_F(PlayerTest, TheSongReadAheadIsTheOneThatFollows)
{
    struct Case
    {
        const char* name;
        bool folder;
        bool repeat;
    };
    for (const Case& row : {Case{"list", false, false}, Case{"folder tree", true, false},
                            Case{"repeat", false, true}}) {
        SCOPED_TRACE(row.name);
        window->IsDir->setChecked(row.folder);
        window->DirName->setText(songs.path());
        window->RPCHK->setChecked(row.repeat);
        script.readAheads.clear();
        play();
        QSet<QString> heard{nowPlaying()};
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(script.readAheads.size(), size_t(i + 1));
            const QString expected = QString::fromUtf8(script.readAheads.back());
            ASSERT_TRUE(endSongAndWaitForNextOpen());
            EXPECT_EQ(nowPlaying(), expected) << "change " << i;
            heard << nowPlaying();
        }
        if (row.repeat) {
            EXPECT_EQ(heard.size(), 1);
        }
        window->Button1->click();
    }
}

// What the next pick draws from changes while a song plays: the song made ready to follow is
// looked for again, so that it is still the one the end picks.
TEST_F(PlayerTest, TheSongReadAheadFollowsRepeatAndTheListAsTheyChange)
{
    play();
    const QString playing = nowPlaying();
    script.readAheads.clear();
    window->RPCHK->setChecked(true);
    settle(50);
    ASSERT_EQ(script.readAheads.size(), 1u) << "repeat turned on";
    EXPECT_EQ(QString::fromUtf8(script.readAheads.back()), playing);

    window->RPCHK->setChecked(false);
    const QString kept = playing == a ? b : a;
    setList({kept});
    settle(50);
    ASSERT_GE(script.readAheads.size(), 2u) << "the list changed";
    EXPECT_EQ(QString::fromUtf8(script.readAheads.back()), kept);
    ASSERT_TRUE(endSongAndWaitForNextOpen());
    EXPECT_EQ(nowPlaying(), kept);
}

TEST_F(PlayerTest, AnotherSongStartsANewPickOrRestartsWithRepeat)
{
    play();
    window->N8->trigger();
    EXPECT_EQ(script.plays, 2);
    settle(TMediaPlayer::kMinimumPlayMs + 50);
    EXPECT_EQ(script.plays, 2) << "the stopped play's notification ran nothing";
    window->RPCHK->setChecked(true);
    const QString playing = nowPlaying();
    window->N8->trigger();
    EXPECT_EQ(nowPlaying(), playing);
    EXPECT_EQ(script.plays, 3);
    // The tray menu's play and stop items are the buttons' actions.
    window->N6->trigger();
    EXPECT_FALSE(window->Playing());
    window->N5->trigger();
    EXPECT_TRUE(window->Playing());
}

TEST_F(PlayerTest, SongThatCannotBeOpenedIsReportedOncePerPlay)
{
    script.failPaths.insert(QFile::encodeName(a), MciText::FileNotFound);
    setList({a});
    for (int attempt = 1; attempt <= 2; ++attempt) {
        play();
        settle(TMediaPlayer::kMinimumPlayMs + 100);
        ASSERT_EQ(int(boxes().size()), attempt) << "no loop, no spin";
        EXPECT_EQ(boxes().back().text, QStringLiteral("再生できる曲がありません。\n") + a +
                                           QLatin1Char('\n') + MciText::FileNotFound +
                                           QLatin1Char('.'));
        EXPECT_FALSE(window->Playing());
        EXPECT_TRUE(window->Button2->isEnabled());
        EXPECT_FALSE(window->Button1->isEnabled());
        EXPECT_EQ(script.plays, 0);
    }
    // Stopped already: the tray menu's stop has nothing to do.
    window->N6->trigger();
    EXPECT_EQ(boxes().size(), 2u);
}

TEST_F(PlayerTest, SongThatFailsToPlayGivesWayToTheNextPick)
{
    script.failPlays.insert(QFile::encodeName(a), MciText::Unknown);
    setList({a, b});
    // Until a is the first pick.
    for (int i = 0; i < 100; ++i) {
        play();
        if (nowPlaying() == a)
            break;
        window->Button1->click();
    }
    ASSERT_EQ(nowPlaying(), a);
    // The failure arrives as its play's notification: the next pick starts, then the user is
    // told.
    ASSERT_TRUE(TestApp::waitFor([&] { return nowPlaying() == b; }, 10000));
    EXPECT_TRUE(window->Playing());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("再生できない曲を飛ばしました。\n") + a +
                                   QLatin1Char('\n') + MciText::Unknown + QLatin1Char('.'));
}

TEST_F(PlayerTest, SongEndWhileTheWindowClosesRunsNothingUnlessClosingIsCalledOff)
{
    // A store that cannot be written: the close asks, and the question's loop delivers the
    // end of the song.
    const QString folder = RegistryStore::defaultPath().section(QLatin1Char('/'), 0, -2);
    QDir().mkpath(folder);
    for (int answer : {int(IDYES), int(IDNO)}) {
        SCOPED_TRACE(answer == IDYES ? "ends without saving" : "stays");
        play();
        int opensDuringQuestion = -1;
        TestApp::get().yesNoAnswer = answer;
        TestApp::get().whileBox = [&] {
            const int opens = script.opens;
            script.endSong();
            TestApp::processFor(TMediaPlayer::kMinimumPlayMs + 50);
            opensDuringQuestion = script.opens - opens;
        };
        ::chmod(QFile::encodeName(folder), 0555);
        window->show();
        const int opens = script.opens;
        window->close();
        ::chmod(QFile::encodeName(folder), 0700);
        TestApp::get().whileBox = nullptr;
        TestApp::get().yesNoAnswer = IDNO;
        settle(TMediaPlayer::kMinimumPlayMs + 50);
        EXPECT_EQ(opensDuringQuestion, 0) << "no song starts while the window closes";
        EXPECT_EQ(script.opens - opens, answer == IDNO ? 1 : 0)
            << "the end is played on only when the program stays";
        recreate();
        setList({a, b, c});
    }
}

TEST_F(PlayerTest, SwitchingBeforeAnySongWasOpenedKeepsTheSongForLater)
{
    window->ListBox->setCurrentRow(1);
    const QRect rect = window->ListBox->visualItemRect(window->ListBox->item(1));
    QTest::mouseDClick(window->ListBox->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("MCI デバイスがありません."));
    EXPECT_EQ(window->PendingSong(), b);
    play();
    EXPECT_EQ(nowPlaying(), b);
}

// Nothing to pick from: the message says what is wrong and what to do, and the program stays
// stopped.
TEST_F(PlayerTest, NothingToPickSaysWhyAndStaysStopped)
{
    const QString empty = songs.path() + QStringLiteral("/empty");
    QDir().mkpath(empty + QStringLiteral("/sub"));
    const QString missing = songs.path() + QStringLiteral("/missing");
    const QString toPick = QStringLiteral("mid ファイルのあるディレクトリを指定してください.");
    struct Case
    {
        bool folderMode;
        QString folder;
        bool subfolders;
        QString message;
    } cases[] = {
        {false,
         {},
         false,
         QStringLiteral("演奏するファイルのリストが空です。「追加」で mid "
                        "ファイルをリストに加えてください.")},
        {true, {}, false, QStringLiteral("ディレクトリが指定されていません。") + toPick},
        {true, missing, false,
         QStringLiteral("ディレクトリ ") + missing + QStringLiteral(" がありません。") + toPick},
        {true, empty, true,
         QStringLiteral("ディレクトリ ") + empty +
             QStringLiteral(" には mid ファイルがありません.")},
        {true, empty, false,
         QStringLiteral("ディレクトリ ") + empty +
             QStringLiteral(" には mid ファイルがありません。その中のディレクトリも探すときは、"
                            "「サブディレクトリの中も検索する」をチェックしてください.")},
    };
    setList({});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message.toStdString());
        boxes().clear();
        window->BGM->setEditText(QString());
        window->IsDir->setChecked(k.folderMode);
        window->DirName->setText(k.folder);
        window->SubDIR->setChecked(k.subfolders);
        play();
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text, k.message);
        EXPECT_FALSE(window->Playing());
        EXPECT_TRUE(window->Button2->isEnabled());
        EXPECT_EQ(script.opens, 0);
    }
}

// A file handed over from outside starts at once, though the folder to pick from is gone.
TEST_F(PlayerTest, AFileHandedOverPlaysThoughTheFolderIsMissing)
{
    const QString song = touch(QStringLiteral("handed.mid"));
    ASSERT_TRUE(writeFile(song, makeOneNoteSmf(100)));
    for (const bool earlierSong : {false, true}) {
        SCOPED_TRACE(earlierSong ? "a song stood in the box" : "an empty box");
        window->Button1->click();
        window->BGM->setEditText(earlierSong ? a : QString());
        window->IsDir->setChecked(true);
        window->DirName->setText(songs.path() + QStringLiteral("/missing"));
        window->OpenFiles({song});
        EXPECT_TRUE(boxes().empty());
        EXPECT_TRUE(window->Playing());
        EXPECT_EQ(nowPlaying(), song);
        EXPECT_EQ(window->BGM->currentText(), song);
    }
}

TEST_F(PlayerTest, EmptyListDoubleClickGivesTheListIndexMessage)
{
    setList({});
    const QRect area = window->ListBox->viewport()->rect();
    QTest::mouseDClick(window->ListBox->viewport(), Qt::LeftButton, {}, area.center());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("リストのインデックスが範囲を超えています (0)"));
    EXPECT_TRUE(window->PendingSong().isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
