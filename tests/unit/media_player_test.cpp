/*
 * Drives TMediaPlayer against a scripted device instead of a real synthesizer, to pin down when it
 * reports the end of a play and with what value. The fixture installs the script, records what
 * NotifyValue gives inside the handler, and offers openAndPlay as the usual start. From there a
 * test makes the script end or fail the song, or calls Stop, and then runs the event loop, since
 * reports are queued and not made from within those calls. Waits are measured against
 * kMinimumPlayMs, because a play that ends or fails sooner has its report held back until then.
 */
#include "DeviceErrors.h"
#include "Exception.h"
#include "ScriptedDevice.h"
#include "TMediaPlayer.h"
#include "TestApp.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class MediaPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the first Open, which is when the player needs a device.
        script.install();
        player.OnNotify = [this](QObject* sender) {
            EXPECT_EQ(sender, &player);
            values.push_back(player.NotifyValue());
        };
    }
    // Runs while script and player still exist: the fixture's members are destroyed only after
    // TearDown.
    void TearDown() override { setSequencerFactory({}); }

    // The notification request goes before Play because the next command uses it up; a play that
    // should report needs a new one. Also called from inside a handler to chain songs.
    void openAndPlay(const QString& name = QStringLiteral("/music/a.mid"))
    {
        player.FileName = name;
        player.Open();
        player.setNotify(true);
        player.Play();
    }
    // Lets every waiting event run, including timers that are due.
    static void settle(int ms = 0) { TestApp::processFor(ms); }

    // Declared before player so that it is destroyed after it: the player goes away while its
    // script still exists.
    DeviceScript script;
    TMediaPlayer player;
    std::vector<int> values;
};

TEST_F(MediaPlayerTest, ExtensionChoosesTheDevice)
{
    struct Case
    {
        const char* name;
        bool accepted;
    };
    // Case does not matter and only the last suffix of the file name counts: x.mid/song has its
    // dot in a directory, and a.mid.bak ends in bak.
    const Case cases[] = {
        {"/m/a.mid", true},       {"/m/B.MID", true},      {"/m/c.Midi", true},
        {"/m/d.rmi", true},       {"/m/e.wav", false},     {"/m/noext", false},
        {"/m/x.mid/song", false}, {"/m/a.mid.bak", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.FileName = QString::fromUtf8(c.name);
        if (c.accepted) {
            EXPECT_NO_THROW(player.Open());
            EXPECT_TRUE(player.isOpen());
        } else {
            try {
                player.Open();
                ADD_FAILURE() << "opened";
            } catch (const EMCIDeviceError& e) {
                EXPECT_EQ(e.Message(), MciText::NoDeviceForType);
            }
            // No case closes the player, so d.rmi is still open when e.wav is tried: a refused
            // type must also drop the device before it.
            EXPECT_FALSE(player.isOpen());
        }
    }
}

TEST_F(MediaPlayerTest, FailedOpenLeavesNoDeviceAndClosesThePreviousOne)
{
    openAndPlay();
    script.failPaths.insert("/music/bad.mid", QStringLiteral("broken"));
    player.FileName = QStringLiteral("/music/bad.mid");
    EXPECT_THROW(player.Open(), EMCIDeviceError);
    EXPECT_FALSE(player.isOpen());
    // The one close is a.mid's; the open that failed adds none.
    EXPECT_EQ(script.closes, 1);
    for (auto op : {&TMediaPlayer::Play, &TMediaPlayer::Stop}) {
        try {
            (player.*op)();
            ADD_FAILURE() << "no error without a device";
        } catch (const EMCIDeviceError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("MCI デバイスがありません"));
        }
    }
}

TEST_F(MediaPlayerTest, EndIsReportedOnceThroughTheEventLoop)
{
    openAndPlay();
    // Outlasts the minimum play time first, so that only the event loop can be what delays the
    // report checked below.
    settle(TMediaPlayer::kMinimumPlayMs + 50);
    ASSERT_TRUE(script.endSong());
    EXPECT_TRUE(values.empty()) << "reported before returning to the event loop";
    settle(50);
    EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_SUCCESSFUL});
    player.Stop(); // the play has already reported its end
    settle(50);
    EXPECT_EQ(values.size(), 1u);
}

TEST_F(MediaPlayerTest, StopReportsThePlayAsAbortedAndNothingElse)
{
    openAndPlay();
    player.Stop();
    EXPECT_TRUE(values.empty());
    // Waits past the minimum time so that a second, late report would be caught too.
    settle(TMediaPlayer::kMinimumPlayMs + 50);
    EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_ABORTED});
    EXPECT_FALSE(player.Failure()) << "a report that is no failure has no why";
}

// The device giving up on a song that plays (its output gone) reports a failure of the device.
TEST_F(MediaPlayerTest, ADeviceThatGivesUpReportsAFailureOfTheDevice)
{
    openAndPlay();
    settle(TMediaPlayer::kMinimumPlayMs);
    ASSERT_TRUE(script.failSong(QStringLiteral("gone")));
    ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 10000));
    EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_FAILURE});
    ASSERT_TRUE(player.Failure());
    EXPECT_EQ(player.Failure()->Message(), QStringLiteral("gone"));
    EXPECT_EQ(player.Failure()->cause(), EMCIDeviceError::OfTheDevice);
}

TEST_F(MediaPlayerTest, StopThatAsksForNotificationReportsItselfToo)
{
    openAndPlay();
    player.setNotify(true);
    player.Stop();
    settle(50);
    // Two reports in order: the play cut short, then the stop's own success.
    EXPECT_EQ(values, (std::vector<int>{TMediaPlayer::MCI_NOTIFY_ABORTED,
                                        TMediaPlayer::MCI_NOTIFY_SUCCESSFUL}));
    // The request was used up: the next stop asks for nothing.
    player.Stop();
    settle(50);
    EXPECT_EQ(values.size(), 2u);
}

TEST_F(MediaPlayerTest, PlayWithoutNotificationReportsNothing)
{
    player.FileName = QStringLiteral("/music/a.mid");
    player.Open();
    player.setNotify(false);
    player.Play();
    settle(TMediaPlayer::kMinimumPlayMs + 50);
    // Tries both ways a play can finish, and neither may report.
    script.endSong();
    player.Stop();
    settle(50);
    EXPECT_TRUE(values.empty());
}

TEST_F(MediaPlayerTest, EndRacingAStopIsReportedOnce)
{
    openAndPlay();
    script.endSong(); // the audio thread's report is queued...
    player.Stop();    // ...when the user stops
    settle(TMediaPlayer::kMinimumPlayMs + 50);
    // Only the count is checked, since either value would be a fair account of the race.
    EXPECT_EQ(values.size(), 1u);
}

TEST_F(MediaPlayerTest, FailedPlayIsReportedOnceAsAFailureAfterTheMinimumTime)
{
    // The open succeeds and only Play fails, so the failure has to arrive as a report.
    script.failPlays.insert("/music/a.mid", QStringLiteral("broken"));
    QElapsedTimer clock;
    clock.start();
    openAndPlay(); // recorded, not raised
    ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 10000));
    // The clock started before the open, so the time measured can only be longer than the play; 5
    // ms are left for timer rounding.
    EXPECT_GE(clock.elapsed(), TMediaPlayer::kMinimumPlayMs - 5)
        << "a chain of failures cannot spin";
    EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_FAILURE});
    // Why, for the handler: the song's fault here.
    ASSERT_TRUE(player.Failure());
    EXPECT_EQ(player.Failure()->Message(), QStringLiteral("broken"));
    EXPECT_EQ(player.Failure()->cause(), EMCIDeviceError::OfTheSong);
    // A stop while the failure is held back reports the play once, as stopped.
    values.clear();
    // The script still fails this song, so the Play below fails again and its report is pending
    // when Stop comes.
    player.setNotify(true);
    player.Play();
    player.Stop();
    settle(TMediaPlayer::kMinimumPlayMs + 50);
    EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_ABORTED});
}

TEST_F(MediaPlayerTest, InstantEndWaitsForTheMinimumPlayTime)
{
    QElapsedTimer clock;
    clock.start();
    openAndPlay();
    script.endSong();
    ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 10000));
    EXPECT_GE(clock.elapsed(), TMediaPlayer::kMinimumPlayMs - 5);
}

TEST_F(MediaPlayerTest, NotificationIsDeliveredInsideAModalLoop)
{
    openAndPlay();
    settle(TMediaPlayer::kMinimumPlayMs + 20);
    QEventLoop modal;
    // Fires only once modal.exec runs, so the end arises and is delivered inside the nested loop.
    QTimer::singleShot(0, [&] { script.endSong(); });
    // A way out if no report comes: the test then fails on the count instead of hanging.
    QTimer::singleShot(10000, &modal, &QEventLoop::quit);
    player.OnNotify = [&](QObject*) {
        values.push_back(player.NotifyValue());
        modal.quit();
    };
    modal.exec();
    EXPECT_EQ(values.size(), 1u);
}

TEST_F(MediaPlayerTest, HandlerMayStartTheNextSongAndItsException)
{
    // The chain: the handler opens and plays the next song; a failing open is shown by the
    // default handler and the loop carries on.
    int calls = 0;
    player.OnNotify = [&](QObject*) {
        ++calls;
        if (calls == 1) {
            player.OnNotify = player.OnNotify; // replacing itself while running is safe
            openAndPlay(QStringLiteral("/music/b.mid"));
        } else {
            player.FileName = QStringLiteral("/music/c.txt");
            // Throws out of the handler, as txt has no device; the message box checked below is
            // where the exception ends up.
            player.Open();
        }
    };
    openAndPlay();
    // The boxes belong to the shared application, so earlier ones must not count.
    TestApp::get().boxes.clear();
    script.endSong();
    ASSERT_TRUE(TestApp::waitFor([&] { return calls == 1; }, 10000));
    EXPECT_EQ(script.openPath, "/music/b.mid");
    script.endSong();
    ASSERT_TRUE(TestApp::waitFor([&] { return calls == 2; }, 10000));
    ASSERT_EQ(TestApp::get().boxes.size(), 1u);
    EXPECT_EQ(TestApp::get().boxes[0].text, MciText::NoDeviceForType + QLatin1Char('.'));
}

TEST_F(MediaPlayerTest, AutoRewindReplaysASongThatRanOut)
{
    openAndPlay();
    script.endSong();
    settle(TMediaPlayer::kMinimumPlayMs + 50);
    player.setNotify(true);
    player.Play();
    // The rewind comes with the second Play, not when the song ends, and without the test having
    // set AutoRewind.
    EXPECT_EQ(script.log, (std::vector<QString>{"open /music/a.mid", "play", "rewind", "play"}));
    player.AutoRewind = false;
    script.endSong();
    player.Play();
    EXPECT_EQ(script.log.back(), QStringLiteral("play"));
    // Looks at the entry just before the last play, because the log still holds the rewind from
    // the first replay.
    EXPECT_NE(script.log[script.log.size() - 2], QStringLiteral("rewind"));
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
