// The keyboard under a window manager that gives it to no window unless asked (openbox): a
// freshly started window has it, every dialog and message box takes it and gives it back to
// the main window as it closes (by Escape, Enter or its button), so that Alt+F opens the menu.
#include "ProgramRun.h"
#include "TestApp.h"

#include <gtest/gtest.h>

namespace {

const QString kTitle = QStringLiteral("Zuvola version 1.06");

class KeyboardTest : public ::testing::Test
{
protected:
    QString active() const { return x.xdotool({QStringLiteral("getactivewindow")}); }
    bool becomesActive(const QString& window) const
    {
        return TestApp::waitFor([&] { return active() == window; }, 10000);
    }
    void key(const char* keys) const
    {
        x.xdotool({QStringLiteral("key"), QString::fromUtf8(keys)});
    }
    // A window of the program that was not there before shows.
    QString newWindow(const QStringList& before)
    {
        QString opened;
        TestApp::waitFor(
            [&] {
                for (const QString& w : x.shownWindowsOf(run.process().processId()))
                    if (!before.contains(w) && x.isViewable(w))
                        opened = w;
                return !opened.isEmpty();
            },
            15000);
        return opened;
    }
    QStringList windows() { return x.shownWindowsOf(run.process().processId()); }
    // Alt+F opens the file menu, and Escape closes it again.
    bool menuOpensFromTheKeyboard()
    {
        const QStringList before = windows();
        key("alt+f");
        const QString menu = newWindow(before);
        key("Escape");
        return !menu.isEmpty() && TestApp::waitFor([&] { return !x.isViewable(menu); }, 5000);
    }

    XSession x;
    ProgramRun run{&x, "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n"
                       "\"FileCount\"=\"0\"\n"};
};

TEST_F(KeyboardTest, TheKeyboardComesBackToTheMainWindowAfterEveryDialog)
{
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(run.start());
    const QString main = x.waitForShownWindow(kTitle);
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(becomesActive(main)) << "a freshly started window has no keyboard";
    EXPECT_TRUE(menuOpensFromTheKeyboard());

    // The about box: Escape closes it, and the keyboard comes back.
    key("alt+h");
    key("a");
    const QString about = x.waitForShownWindow(QStringLiteral("ZUVOLA について"), 15000);
    ASSERT_FALSE(about.isEmpty());
    EXPECT_TRUE(becomesActive(about));
    key("Escape");
    EXPECT_TRUE(TestApp::waitFor([&] { return !x.isViewable(about); }, 5000))
        << "Escape did not close the about box";
    EXPECT_TRUE(becomesActive(main)) << "after the about box";
    EXPECT_TRUE(menuOpensFromTheKeyboard());

    // An error box (再生 with an empty list) takes Enter and Escape.
    for (const char* closing : {"Return", "Escape"}) {
        SCOPED_TRACE(closing);
        ASSERT_TRUE(becomesActive(main));
        x.click(main, 213, x.geometry(main).height - 449 + 68); // 再生
        const QString box = x.waitForShownWindow(QStringLiteral("Zuvola"), 15000);
        ASSERT_FALSE(box.isEmpty());
        EXPECT_TRUE(becomesActive(box)) << "the box has no keyboard";
        key(closing);
        EXPECT_TRUE(TestApp::waitFor([&] { return !x.isViewable(box); }, 5000))
            << "the box did not close";
        EXPECT_TRUE(becomesActive(main));
        EXPECT_TRUE(menuOpensFromTheKeyboard());
    }
    EXPECT_TRUE(run.endsCleanly());
}

} // namespace
