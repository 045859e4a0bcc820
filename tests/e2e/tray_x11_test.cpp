// The tray icon in a real notification area: Xvfb with openbox and Debian's trayer.
#include "TaskBar.h"
#include "TestApp.h"
#include "XSession.h"

#include <QPixmap>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

XSession* s_x = nullptr;

TEST(TrayX11, IconAppearsAndAnswersClicks)
{
    ASSERT_TRUE(TestApp::waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000))
        << "trayer did not come up";
    TTaskBar bar;
    QPixmap picture(16, 16);
    picture.fill(Qt::magenta);
    bar.setIcon(QIcon(picture));
    std::vector<int> clicks;
    bar.OnTrayClick = [&](TMouseButton b) { clicks.push_back(b); };
    QMenu menu;
    menu.addAction(QStringLiteral("終了(&C)"));
    bool menuOpened = false;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] { menuOpened = true; });
    bar.setPopupMenuRight(&menu);
    bar.setEnableTaskTray(true);

    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(TestApp::waitFor(
        [&] { return NotifyIconGeometry(bar.WindowHandle(), 1, &x, &y, &w, &h) && w > 0; }, 5000))
        << "the icon never showed in the tray";
    // The tray may still be placing the icon: click again until one gets through.
    auto clickUntil = [&](const char* button, auto done) {
        for (int attempt = 0; attempt < 6 && !done(); ++attempt) {
            NotifyIconGeometry(bar.WindowHandle(), 1, &x, &y, &w, &h);
            s_x->xdotool({QStringLiteral("mousemove"), QString::number(x + w / 2),
                          QString::number(y + h / 2), QStringLiteral("click"),
                          QString::fromUtf8(button)});
            TestApp::waitFor(done, 1000);
        }
        return done();
    };
    EXPECT_TRUE(clickUntil("1", [&] { return !clicks.empty(); }));
    EXPECT_EQ(clicks, std::vector<int>(clicks.size(), mbLeft));
    EXPECT_FALSE(menuOpened) << "no menu for the left button";

    clicks.clear();
    // The menu runs its own loop; close it from there once it shows.
    QObject::connect(&menu, &QMenu::aboutToShow, &menu,
                     [&] { QTimer::singleShot(200, &menu, &QMenu::close); });
    EXPECT_TRUE(clickUntil("3", [&] { return menuOpened; }));
    ASSERT_FALSE(clicks.empty());
    EXPECT_EQ(clicks, std::vector<int>(clicks.size(), mbRight));
}

} // namespace

int main(int argc, char** argv)
{
    XSession x(true);
    if (!x.ok()) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    s_x = &x;
    qputenv("DISPLAY", x.display().toUtf8());
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // the XEmbed tray of trayer, not a D-Bus watcher
    return runTests(argc, argv);
}
