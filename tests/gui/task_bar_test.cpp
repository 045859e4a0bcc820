// The tray icon component: its record, its messages and its animation worker, against a
// notification area that records every call.
#include "HiddenWindow.h"
#include "RecordingTray.h"
#include "TaskBar.h"
#include "TestApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

// Exercises TTaskBar against a RecordingTray that keeps each call's message, data, result,
// picture, thread and time. Writing a property updates the component's NOTIFYICONDATA record and,
// while the tray is enabled, sends it on; mouse messages go in through SendMessageA to the
// component's window. Animation frames are queued with IconAdd and sent by a worker thread once
// Animation is written true, so those tests wait for calls to arrive. Pictures are told apart by
// cacheKey, which differs between two icons built here even in the same colour, so a test must
// keep the icon it wants to compare.
QIcon picture(Qt::GlobalColor color)
{
    QPixmap p(16, 16);
    p.fill(color);
    return QIcon(p);
}

// The tray is a fixture member, so it outlives the bars that the tests create, and the calls made
// by their destructors are still recorded.
class TaskBarTest : public ::testing::Test
{
protected:
    // The message boxes belong to the one TestApp shared by all tests, so boxes left by an earlier
    // test would be counted here.
    void SetUp() override { TestApp::get().boxes.clear(); }
    // Waits until the modify calls show at least n pictures.
    std::vector<qint64> waitShown(size_t n, int timeoutMs = 10000)
    {
        // The result of the wait is dropped: after a timeout the caller gets fewer than n
        // pictures, and a fast worker may have sent more than n.
        TestApp::waitFor([&] { return tray.shown().size() >= n; }, timeoutMs);
        return tray.shown();
    }
    static void closePopupSoon(std::vector<QString>* opened)
    {
        // Call this before sending the message that opens a menu: the timer fires while the menu
        // is open and closes it. With no popup open it records nothing. The vector must live until
        // the timer has fired.
        QTimer::singleShot(20, [opened] {
            if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                opened->push_back(m->objectName());
                m->close();
            }
        });
    }
    RecordingTray tray;
};

TEST_F(TaskBarTest, RecordStaysZeroUntilTheFirstAdd)
{
    TTaskBar bar;
    const NOTIFYICONDATA zero{};
    NOTIFYICONDATA d = bar.IconData();
    EXPECT_EQ(std::memcmp(&d, &zero, sizeof d), 0);
    EXPECT_TRUE(tray.calls().empty()) << "construction sends nothing";
    EXPECT_TRUE(bar.EnableTaskTray() && bar.EnableTaskBar() && !bar.Animation());

    bar.IconEx(); // a modify with an empty header: refused
    ASSERT_EQ(tray.calls().size(), 1u);
    EXPECT_EQ(tray.calls()[0].result, 0);

    bar.setEnableTaskTray(true);
    d = bar.IconData();
    EXPECT_EQ(d.cbSize, 88u);
    EXPECT_EQ(d.hWnd, bar.WindowHandle());
    EXPECT_EQ(d.uID, 1u);
    // 7 is 1 + 2 + 4, the Win32 flags saying that the callback message, the icon and the tip are
    // all valid.
    EXPECT_EQ(d.uFlags, 7u);
    EXPECT_EQ(d.uCallbackMessage, 0x8064u);
    EXPECT_EQ(d.hIcon, TestApp::get().app().IconHandle()) << "no Icon: the application's";
    EXPECT_EQ(tray.calls().back().message, NIM_ADD);
    EXPECT_EQ(tray.calls().back().result, 1);
    bar.setEnableTaskTray(true); // a second add, refused, changes nothing
    EXPECT_EQ(tray.calls().back().result, 0);
    EXPECT_TRUE(NotifyIconExists(bar.WindowHandle(), 1));

    bar.setIcon(picture(Qt::red)); // shown at once
    EXPECT_EQ(tray.calls().back().message, NIM_MODIFY);
    EXPECT_EQ(tray.calls().back().picture, bar.Icon()->Picture().cacheKey());
}

TEST_F(TaskBarTest, TipIsCutAt63BytesNeverInsideACharacter)
{
    TTaskBar bar;
    bar.setEnableTaskTray(true);
    const QString kana21 = QString(21, QChar(0x3042)); // "あ" x 21: 63 bytes
    struct Case
    {
        QString tips;
        QByteArray inRecord;
        // Counted in UTF-8 bytes, like the record, not in characters.
        qsizetype kept;
    };
    // With "a" before 21 kana the text has 1 + 63 = 64 bytes. A cut at 63 would split the last
    // kana, so the record takes 1 + 20 x 3 = 61 bytes. 100 kana are 300 bytes: Tips keeps 85 of
    // them (255 bytes) and the record 21 (63 bytes).
    const Case cases[] = {
        {QString(), QByteArray(), 0},
        {QString(63, QLatin1Char('x')), QByteArray(63, 'x'), 63},
        {QString(64, QLatin1Char('y')), QByteArray(63, 'y'), 64},
        {kana21, kana21.toUtf8(), 63},
        {QLatin1Char('a') + kana21, "a" + QString(20, QChar(0x3042)).toUtf8(), 64},
        {QString(255, QLatin1Char('z')), QByteArray(63, 'z'), 255},
        {QString(100, QChar(0x3042)), QString(21, QChar(0x3042)).toUtf8(), 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tips.size());
        bar.setTips(c.tips);
        const NOTIFYICONDATA d = bar.IconData();
        EXPECT_EQ(QByteArray(d.szTip), c.inRecord);
        // The bar is reused for all cases, so the 61-byte tip follows one of 63 bytes; the
        // terminator must move forward or the end of the older tip would show.
        EXPECT_EQ(d.szTip[c.inRecord.size()], '\0');
        EXPECT_EQ(bar.Tips().toUtf8().size(), c.kept) << "Tips keeps up to 255 bytes";
        EXPECT_EQ(QByteArray(tray.calls().back().data.szTip), c.inRecord);
    }
}

TEST_F(TaskBarTest, DisabledTrayUpdatesTheRecordButSendsNothing)
{
    TTaskBar bar;
    bar.setEnableTaskTray(true);
    bar.setEnableTaskTray(false);
    EXPECT_FALSE(NotifyIconExists(bar.WindowHandle(), 1));
    // Forgets the add and the delete, so that any call seen next comes from the two property
    // writes.
    tray.clear();
    bar.setTips(QStringLiteral("hidden tip"));
    bar.setIcon(picture(Qt::blue));
    EXPECT_TRUE(tray.calls().empty());
    EXPECT_EQ(QByteArray(bar.IconData().szTip), QByteArray("hidden tip"));
    bar.setEnableTaskTray(true);
    // One add carries both the tip and the icon set in the meantime; no modify has to follow it.
    ASSERT_EQ(tray.calls().size(), 1u);
    EXPECT_EQ(tray.calls()[0].message, NIM_ADD);
    EXPECT_EQ(QByteArray(tray.calls()[0].data.szTip), QByteArray("hidden tip"));
    EXPECT_EQ(tray.calls()[0].picture, bar.Icon()->Picture().cacheKey());
}

TEST_F(TaskBarTest, MouseMessagesDispatchAsTheTableSays)
{
    QMenu left, middle, right;
    left.setObjectName(QStringLiteral("left"));
    middle.setObjectName(QStringLiteral("middle"));
    right.setObjectName(QStringLiteral("right"));
    left.addAction(QStringLiteral("x"));
    middle.addAction(QStringLiteral("x"));
    right.addAction(QStringLiteral("x"));
    struct Case
    {
        UINT mouse;
        int click;        // the button OnTrayClick gets, -1 for none
        const char* menu; // the menu that opens, nullptr for none
    };
    // Pressing a button raises the click event and releasing it opens that button's menu; moves
    // and double clicks do nothing.
    const Case table[] = {
        {WM_MOUSEMOVE, -1, nullptr},        {WM_LBUTTONDOWN, mbLeft, nullptr},
        {WM_LBUTTONUP, -1, "left"},         {WM_LBUTTONDBLCLK, -1, nullptr},
        {WM_RBUTTONDOWN, mbRight, nullptr}, {WM_RBUTTONUP, -1, "right"},
        {WM_RBUTTONDBLCLK, -1, nullptr},    {WM_MBUTTONDOWN, mbMiddle, nullptr},
        {WM_MBUTTONUP, -1, "middle"},       {WM_MBUTTONDBLCLK, -1, nullptr},
    };
    // The event and the menus are switched separately, to show that each works without the other.
    for (bool withEvent : {true, false}) {
        for (bool withMenus : {true, false}) {
            TTaskBar bar;
            std::vector<int> clicks;
            if (withEvent)
                bar.OnTrayClick = [&](TMouseButton b) { clicks.push_back(b); };
            if (withMenus) {
                bar.setPopupMenuLeft(&left);
                bar.setPopupMenuMiddle(&middle);
                bar.setPopupMenuRight(&right);
            }
            for (const Case& c : table) {
                SCOPED_TRACE(testing::Message() << std::hex << c.mouse << " event " << withEvent
                                                << " menus " << withMenus);
                clicks.clear();
                std::vector<QString> opened;
                // Has to be armed beforehand: the menu opens and closes inside SendMessageA, which
                // is why opened can be checked right after it.
                if (c.menu && withMenus)
                    closePopupSoon(&opened);
                // The icon's number, 1, travels in the first parameter and the mouse message in
                // the second.
                EXPECT_EQ(SendMessageA(bar.WindowHandle(), WM_TASKTRAY, 1, LPARAM(c.mouse)), 0);
                EXPECT_EQ(clicks, (c.click >= 0 && withEvent ? std::vector<int>{c.click}
                                                             : std::vector<int>{}));
                EXPECT_EQ(opened, (c.menu && withMenus ? std::vector<QString>{c.menu}
                                                       : std::vector<QString>{}));
            }
        }
    }
}

TEST_F(TaskBarTest, HandlerExceptionIsReportedOnceAndTheNextClickWorks)
{
    struct Case
    {
        const char* name;
        std::function<void()> raise;
        QString shown;
    };
    const Case cases[] = {
        {"the platform's exception",
         [] { throw EMCIDeviceError(QStringLiteral("MCI デバイスがありません")); },
         QStringLiteral("MCI デバイスがありません.")},
        {"anything else", [] { throw 42; }, QStringLiteral("原因不明のエラー.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp::get().boxes.clear();
        TTaskBar bar;
        int calls = 0;
        // Only the first click throws, so two clicks must give two calls but a single box. The
        // exception must not leave SendMessageA, or the second click would never be sent.
        bar.OnTrayClick = [&](TMouseButton) {
            if (++calls == 1)
                c.raise();
        };
        SendMessageA(bar.WindowHandle(), WM_TASKTRAY, 1, WM_LBUTTONDOWN);
        SendMessageA(bar.WindowHandle(), WM_TASKTRAY, 1, WM_LBUTTONDOWN);
        EXPECT_EQ(calls, 2);
        ASSERT_EQ(TestApp::get().boxes.size(), 1u);
        EXPECT_EQ(TestApp::get().boxes[0].text, c.shown);
    }
}

TEST_F(TaskBarTest, DestroyedMenuIsNeverOpened)
{
    TTaskBar bar;
    std::vector<QString> opened;
    auto* menu = new QMenu;
    bar.setPopupMenuRight(menu);
    delete menu;
    // The bar must notice the deletion by itself; nobody resets the property.
    EXPECT_EQ(bar.PopupMenuRight(), nullptr);
    closePopupSoon(&opened);
    SendMessageA(bar.WindowHandle(), WM_TASKTRAY, 1, WM_RBUTTONUP);
    // Destroyed by a message still waiting when the release arrives: the popup steps process
    // the waiting messages before they open the menu.
    menu = new QMenu;
    bar.setPopupMenuRight(menu);
    // Queued, so the menu is still alive when the message is sent and goes only while the popup
    // steps process events. A check made before those steps alone would miss it.
    QMetaObject::invokeMethod(
        qApp, [menu] { delete menu; }, Qt::QueuedConnection);
    closePopupSoon(&opened);
    SendMessageA(bar.WindowHandle(), WM_TASKTRAY, 1, WM_RBUTTONUP);
    // Lets the 20 ms timers fire while opened still exists; they would record a menu that was
    // open.
    TestApp::processFor(50);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(bar.PopupMenuRight(), nullptr);
}

TEST_F(TaskBarTest, DestroyingRemovesTheIconWhateverEnableTaskTrayHolds)
{
    for (bool enabled : {true, false}) {
        // Kept beyond the bar's life, to ask for its icon after destruction.
        HWND window;
        {
            TTaskBar bar;
            bar.setEnableTaskTray(true);
            window = bar.WindowHandle();
            if (!enabled)
                bar.setEnableTaskTray(false);
            tray.clear();
        }
        EXPECT_FALSE(NotifyIconExists(window, 1));
        ASSERT_EQ(tray.calls().size(), 1u) << "destruction sends its delete in any case";
        EXPECT_EQ(tray.calls()[0].message, NIM_DELETE);
        // The delete succeeds only if the icon was still there; after setEnableTaskTray(false) it
        // has already gone, and the second delete is refused.
        EXPECT_EQ(tray.calls()[0].result, enabled ? 1 : 0);
    }
}

TEST_F(TaskBarTest, LoadedAddsAgainAndAppliesTheTaskbarSetting)
{
    TTaskBar bar;
    bar.setEnableTaskBar(false);
    bar.setEnableTaskTray(true);
    tray.clear();
    bar.Loaded();
    ASSERT_EQ(tray.calls().size(), 1u);
    EXPECT_EQ(tray.calls()[0].message, NIM_ADD);
    EXPECT_EQ(tray.calls()[0].result, 0) << "already there";
    EXPECT_TRUE(TaskbarButtonHidden());
    // After loading, the setting takes effect as it is written, without another Loaded.
    bar.setEnableTaskBar(true);
    EXPECT_FALSE(TaskbarButtonHidden());
}

// The animation.

class AnimationTest : public TaskBarTest
{
protected:
    void SetUp() override
    {
        TaskBarTest::SetUp();
        bar = std::make_unique<TTaskBar>();
        bar->setEnableTaskTray(true);
        // Drops the add, so the tests see only the calls they cause themselves.
        tray.clear();
    }
    const QIcon A = picture(Qt::red), B = picture(Qt::green), S = picture(Qt::blue);
    // A pointer, so that a test can destroy the bar midway. As a member of the derived class it
    // also goes before the tray it reports to.
    std::unique_ptr<TTaskBar> bar;
};

TEST_F(AnimationTest, FramesAlternateStartingWithTheSecond)
{
    bar->IconAdd(A, 30);
    bar->IconAdd(B, 30);
    EXPECT_TRUE(tray.calls().empty()) << "adding frames sends nothing";
    bar->setAnimation(true);
    const auto shown = waitShown(5);
    ASSERT_GE(shown.size(), 5u);
    // The index starts at 0 and moves on before a frame is shown: 1 gives B, 2 is past the end and
    // becomes 0, which gives A, and so on.
    EXPECT_EQ(std::vector<qint64>(shown.begin(), shown.begin() + 5),
              (std::vector<qint64>{B.cacheKey(), A.cacheKey(), B.cacheKey(), A.cacheKey(),
                                   B.cacheKey()}));
    for (const auto& c : tray.calls())
        EXPECT_NE(c.thread, std::this_thread::get_id()) << "the worker sends the frames";
}

TEST_F(AnimationTest, IndexSurvivesClearAndWraps)
{
    // One frame, shown again after every interval.
    bar->IconAdd(S, 20);
    bar->setAnimation(true);
    const auto repeated = waitShown(3);
    EXPECT_EQ(repeated, std::vector<qint64>(repeated.size(), S.cacheKey()));
    // After a one-frame run, two new frames start at the second (index 1).
    bar->IconClear();
    // Cleared after IconClear, so that frames the worker sent since the last wait are not taken
    // for new ones.
    tray.clear();
    bar->IconAdd(A, 20);
    bar->IconAdd(B, 20);
    bar->setAnimation(true);
    auto shown = waitShown(2);
    // The one-frame run left the index at 0; it steps to 1 for B, then wraps to 0 for A.
    EXPECT_EQ(shown[0], B.cacheKey());
    EXPECT_EQ(shown[1], A.cacheKey());
    // After a three-frame run that showed the third frame last, two new frames: the index
    // goes past the end and starts again at the first, not at the second (as a remainder
    // would have it).
    bar->IconClear();
    bar->IconAdd(A, 10);
    bar->IconAdd(B, 10);
    bar->IconAdd(S, 1500); // shown last: the worker sleeps on it while the list changes
    tray.clear();
    bar->setAnimation(true);
    // Seeing S last proves that the index stands at 2. The list must then be changed within the
    // 1500 ms that S stays.
    ASSERT_TRUE(TestApp::waitFor(
        [&] { return !tray.shown().empty() && tray.shown().back() == S.cacheKey(); }, 10000));
    bar->IconClear();
    tray.clear();
    bar->IconAdd(A, 20);
    bar->IconAdd(B, 20);
    bar->setAnimation(true);
    // The index goes from 2 to 3, which is past the end of two frames, and becomes 0 for A; 3 % 2
    // would be 1 and show B.
    EXPECT_EQ(waitShown(1)[0], A.cacheKey());
}

// Each frame stays for its own interval; an interval of 0 shows the next frame at once.
TEST_F(AnimationTest, EachFrameShowsForItsOwnInterval)
{
    bar->IconAdd(A, 40);
    bar->IconAdd(B, 250);
    bar->IconAdd(S, 0);
    bar->setAnimation(true);
    // Ten pictures make nine gaps, three for each frame: B S A B S A B S A B.
    ASSERT_GE(waitShown(10).size(), 10u);
    bar->setAnimation(false);
    std::map<qint64, std::vector<qint64>> gaps; // picture -> ms until the next frame
    const auto calls = tray.calls();
    // The last call has no successor, so its frame has no measured gap.
    for (size_t i = 0; i + 1 < calls.size(); ++i)
        gaps[calls[i].picture].push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(calls[i + 1].at - calls[i].at)
                .count());
    // One below the interval, because duration_cast drops the fraction: 39.9 ms counts as 39.
    for (qint64 gap : gaps[A.cacheKey()])
        EXPECT_GE(gap, 39);
    for (qint64 gap : gaps[B.cacheKey()])
        EXPECT_GE(gap, 249);
    // The median keeps a single delay by the scheduler from deciding the result. No gaps at all
    // give -1, which the check for zero or more turns into a failure.
    auto median = [](std::vector<qint64> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? qint64(-1) : v[v.size() / 2];
    };
    const qint64 zero = median(gaps[S.cacheKey()]);
    ASSERT_GE(zero, 0);
    EXPECT_LT(zero, median(gaps[A.cacheKey()])) << "an interval of 0 waits for nothing";
}

TEST_F(AnimationTest, AddingAFrameStopsTheAnimation)
{
    bar->IconAdd(A, 20);
    bar->setAnimation(true);
    waitShown(2);
    bar->IconAdd(B, 20);
    EXPECT_FALSE(bar->Animation());
    const size_t sent = tray.shown().size();
    // Six intervals of 20 ms, time enough for a worker that kept running to show itself.
    TestApp::processFor(120);
    EXPECT_EQ(tray.shown().size(), sent) << "paused until Animation is written true";
}

TEST_F(AnimationTest, NothingToShowSendsNothing)
{
    bar->setAnimation(true);
    TestApp::processFor(100);
    EXPECT_TRUE(tray.calls().empty());
    // Frames added to a running worker wait for the next run request.
    bar->IconAdd(A, 20);
    // Needed again, since IconAdd has just set Animation back to false.
    bar->setAnimation(true);
    EXPECT_EQ(waitShown(1)[0], A.cacheKey());
}

TEST_F(AnimationTest, DisabledTrayHoldsTheFramesBack)
{
    bar->IconAdd(A, 20);
    bar->setAnimation(true);
    waitShown(2);
    bar->setEnableTaskTray(false);
    // Gives a frame already under way time to finish before the calls are forgotten.
    TestApp::processFor(30);
    tray.clear();
    TestApp::processFor(120);
    EXPECT_TRUE(tray.calls().empty());
    bar->setEnableTaskTray(true);
    // Animation is not written again: the worker goes on by itself once the tray is enabled.
    waitShown(2);
    const auto calls = tray.calls();
    ASSERT_GE(calls.size(), 3u);
    // The add must come before any frame, because a modify is refused while the icon does not
    // exist.
    EXPECT_EQ(calls[0].message, NIM_ADD);
    EXPECT_EQ(calls[1].message, NIM_MODIFY);
}

TEST_F(AnimationTest, DestructionEndsTheWorkerAtOnce)
{
    // Long frames: destruction does not wait for the one in progress to run out.
    bar->IconAdd(A, 8000);
    bar->IconAdd(B, 8000);
    bar->setAnimation(true);
    waitShown(1);
    QElapsedTimer t;
    t.start();
    bar.reset();
    // Half of one 8000 ms frame, so the limit holds only if destruction wakes the worker from its
    // wait.
    EXPECT_LT(t.elapsed(), 4000);
    const size_t sent = tray.shown().size();
    TestApp::processFor(100);
    EXPECT_EQ(tray.shown().size(), sent) << "no frame after destruction";

    // Paused: at once.
    bar = std::make_unique<TTaskBar>();
    // This bar never gets a run request, so destruction has to end a worker that is waiting for
    // one.
    bar->IconAdd(A, 8000);
    t.start();
    bar.reset();
    EXPECT_LT(t.elapsed(), 4000);
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
