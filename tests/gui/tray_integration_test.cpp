// The main window in the tray: feedback of start and stop, the tray click, the tray menu,
// hiding instead of minimizing, starting hidden.
#include "ExtractIcon.h"
#include "HiddenWindow.h"
#include "MainWindowFixture.h"
#include "RecordingTray.h"

#include <QImage>

namespace {

// Null icons never match, not even each other, so a picture that failed to load cannot pass as
// equal. Both icons are rendered at 16 by 16 and compared pixel by pixel.
bool samePicture(const QIcon& a, const QIcon& b)
{
    return !a.isNull() && !b.isNull() && a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

class TrayIntegrationTest : public MainWindowFixture
{
protected:
    // The availability override is set before the base set-up runs, so whatever that creates
    // already finds a notification area. The list then holds one song, a.
    void SetUp() override
    {
        setNotificationAreaAvailableForTests(1);
        MainWindowFixture::SetUp();
        a = touch(QStringLiteral("a.mid"));
        setList({a});
    }
    // ShowMainForm belongs to the application object, which outlives each test's window, so it is
    // put back here for the tests that follow.
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        setNotificationAreaAvailableForTests(-1);
        TestApp::get().app().ShowMainForm = true;
    }
    // The pictures the worker showed since the last clear, once there are n of them.
    std::vector<QIcon> frames(size_t n)
    {
        // The result of the wait is dropped: after ten seconds the list may still be shorter than
        // n, and it may also be longer. Callers therefore assert the size before they index.
        TestApp::waitFor([&] { return workerCalls().size() >= n; }, 10000);
        std::vector<QIcon> icons;
        for (const auto& c : workerCalls())
            icons.push_back(c.icon);
        return icons;
    }
    // Tells the worker's updates from the window's own by the thread that made them: a call
    // recorded on the thread running the test is left out.
    std::vector<RecordingTray::Call> workerCalls()
    {
        std::vector<RecordingTray::Call> out;
        for (const auto& c : tray.calls())
            if (c.thread != std::this_thread::get_id())
                out.push_back(c);
        return out;
    }
    // The conversion stops at the first zero byte, so this is the tip as the record holds it,
    // which can be shorter than what Tips() returns.
    QByteArray recordTip() { return QByteArray(window->TaskBar->IconData().szTip); }
    RecordingTray tray;
    QString a;
};

TEST_F(TrayIntegrationTest, StartAndStopShowInTheTray)
{
    EXPECT_TRUE(window->TaskBar->Tips().isEmpty());
    tray.clear();
    window->Button2->click();
    EXPECT_EQ(window->TaskBar->Tips(), a);
    auto shown = frames(3);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_TRUE(samePicture(shown[0], ExtractIcon(2))) << "PLAY2 first";
    EXPECT_TRUE(samePicture(shown[1], ExtractIcon(1)));
    EXPECT_TRUE(samePicture(shown[2], ExtractIcon(2)));

    // Frames of the playing song must not be counted among those of the stop, so the record is
    // emptied before the click.
    tray.clear();
    window->Button1->click();
    EXPECT_EQ(window->TaskBar->Tips(), a + QStringLiteral("(停止中)"));
    // The last refresh of the stop shows the component's own picture with the tip...
    const auto calls = tray.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(samePicture(calls.back().icon, window->TaskBar->Icon()->Picture()));
    // ...and the worker puts the stop picture back, again and again.
    shown = frames(2);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_TRUE(samePicture(shown[0], ExtractIcon(3)));
    EXPECT_TRUE(samePicture(shown[1], ExtractIcon(3)));

    // Starting another song replaces the whole tip: neither a's path nor the stop's suffix may
    // remain.
    const QString b = touch(QStringLiteral("b.mid"));
    setList({b});
    window->BGM->setEditText(QString());
    window->Button2->click();
    EXPECT_EQ(window->TaskBar->Tips(), b) << "the new song's path alone";
}

TEST_F(TrayIntegrationTest, LongPathsInTheTip)
{
    // 64 bytes: the tray shows the first 63; the stop's suffix does not show there.
    const QString dir64 = songs.path() + QLatin1Char('/');
    // The filler makes up what the folder and the four characters of ".mid" leave: a folder of 20
    // characters gets 40. It counts characters where the test needs bytes, so the assertion below
    // stops the test if the two differ.
    const QString long64 = dir64 + QString(64 - dir64.size() - 4, QLatin1Char('x')) + ".mid";
    ASSERT_EQ(long64.toUtf8().size(), 64);
    setList({long64});
    window->Button2->click();
    EXPECT_EQ(recordTip(), long64.toUtf8().left(63));
    window->Button1->click();
    EXPECT_EQ(window->TaskBar->Tips(), long64 + QStringLiteral("(停止中)"));
    EXPECT_EQ(recordTip(), long64.toUtf8().left(63));

    // 250 bytes: the suffix is cut at 255 bytes, not inside "止".
    const QString long250 = dir64 + QString(250 - dir64.size() - 4, QLatin1Char('y')) + ".mid";
    ASSERT_EQ(long250.toUtf8().size(), 250);
    setList({long250});
    window->BGM->setEditText(QString());
    window->Button2->click();
    window->Button1->click();
    // 250 bytes and "(" make 251, "停" takes three more to 254, and "止" would end at 257, past the
    // limit of 255. It is dropped whole, leaving one byte unused.
    EXPECT_EQ(window->TaskBar->Tips(), long250 + QStringLiteral("(停"));
}

TEST_F(TrayIntegrationTest, MenuStatesFollowThePlayer)
{
    struct State
    {
        bool playing, repeat;
    };
    // The player carries over from one state to the next, so a button is clicked only where the
    // state differs. The last state stops a song while repeat stays on, which shows that the two
    // are independent.
    for (const State s : {State{false, false}, State{true, true}, State{false, true}}) {
        SCOPED_TRACE(testing::Message() << "playing " << s.playing << " repeat " << s.repeat);
        if (s.playing != window->Playing())
            (s.playing ? window->Button2 : window->Button1)->click();
        window->RPCHK->setChecked(s.repeat);
        // Emitting the signal by hand runs the handlers connected to it without opening a popup
        // that would wait for the user.
        emit window->PopupMenu1->aboutToShow();
        EXPECT_EQ(window->N5->isEnabled(), !s.playing);
        EXPECT_EQ(window->N6->isEnabled(), s.playing);
        EXPECT_EQ(window->N8->isEnabled(), s.playing);
        EXPECT_EQ(window->N7->isChecked(), s.repeat);
        EXPECT_TRUE(window->Exit1->isEnabled() && window->About1->isEnabled() &&
                    window->KP1->isEnabled());
    }
}

TEST_F(TrayIntegrationTest, LeftClickOnTheIconTogglesTheMusic)
{
    window->TaskBarTrayClick(mbLeft);
    EXPECT_TRUE(window->Playing());
    window->TaskBarTrayClick(mbRight);
    window->TaskBarTrayClick(mbMiddle);
    EXPECT_TRUE(window->Playing());
    window->TaskBarTrayClick(mbLeft);
    EXPECT_FALSE(window->Playing());
    // Through the component's window, as the notification area delivers a click.
    SendMessageA(window->TaskBar->WindowHandle(), WM_TASKTRAY, 1, WM_LBUTTONDOWN);
    // Playback was stopped before this pair of messages. If press and release both toggled, it
    // would be stopped again, so the check also proves that one click counts once.
    SendMessageA(window->TaskBar->WindowHandle(), WM_TASKTRAY, 1, WM_LBUTTONUP);
    EXPECT_TRUE(window->Playing());
}

TEST_F(TrayIntegrationTest, SystemCommandsHideOrPassOn)
{
    struct Case
    {
        uint32_t command;
        bool hides;
    };
    // The entries from 0xF032 on test the masking. The low four bits do not count: 0xF032 acts as
    // 0xF030 and 0xF02F as 0xF020, while 0xF012 stays with 0xF010. Bits above the sixteenth do not
    // count either, as 0x1F020 shows.
    const Case cases[] = {
        {0xF020, true},  {0xF030, true},  {0xF120, true},  {0xF130, true},  {0xF000, false},
        {0xF010, false}, {0xF040, false}, {0xF050, false}, {0xF070, false}, {0xF080, false},
        {0xF090, false}, {0xF100, false}, {0xF110, false}, {0xF140, false}, {0xF150, false},
        {0xF160, false}, {0xF170, false}, {0xF180, false}, {0xF032, true},  {0xF02F, true},
        {0xF012, false}, {0x1F020, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.command);
        // Shown anew for each case, as a command that hid the window would otherwise decide the
        // result of the next.
        window->show();
        window->HandleSysCommand(c.command);
        EXPECT_EQ(window->isVisible(), !c.hides);
    }
    window->KP1->trigger();
    EXPECT_TRUE(window->isVisible()) << "設定(&P) brings the window back";
    // Kept out of the table and run last because it closes the window instead of hiding it.
    window->HandleSysCommand(0xF060);
    EXPECT_FALSE(window->isVisible()) << "close ends the window";
}

TEST_F(TrayIntegrationTest, WindowManagersMinimizeAndMaximizeHide)
{
    for (auto request : {&QWidget::showMinimized, &QWidget::showMaximized}) {
        window->show();
        (window.get()->*request)();
        // Hiding may come only after further events, so it is waited for. The state must be back
        // to normal too, or the window would return minimized or maximized.
        EXPECT_TRUE(TestApp::waitFor([&] { return !window->isVisible(); }, 10000));
        EXPECT_EQ(window->windowState(), Qt::WindowNoState);
    }
    // Without a notification area a hidden window could never come back.
    setNotificationAreaAvailableForTests(0);
    window->show();
    window->showMinimized();
    // Nothing is expected to happen here, so pending events get their time first; checking at once
    // would pass even if the window were about to hide.
    settle();
    EXPECT_TRUE(window->isVisible());
    window->HandleSysCommand(0xF020);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(TrayIntegrationTest, IconicStartsHiddenOnlyWithANotificationArea)
{
    const QByteArray iconic =
        "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n\"Iconic\"=\"1\"\n";
    recreate(iconic);
    EXPECT_FALSE(TestApp::get().app().ShowMainForm);
    // The first window left the flag false. Without this reset the check below would see that old
    // value instead of what the second window does.
    TestApp::get().app().ShowMainForm = true;
    setNotificationAreaAvailableForTests(0);
    recreate(iconic);
    EXPECT_TRUE(TestApp::get().app().ShowMainForm);
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
