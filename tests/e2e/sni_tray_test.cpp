// The tray over the session bus: the built program's icon as a StatusNotifierItem, served to
// a watcher and host of the test's own on a session bus of the test's own.
#include "DBusTypes.h"
#include "PrivateBus.h"
#include "ProgramRun.h"
#include "SmfWriter.h"
#include "TestApp.h"
#include "TrayHost.h"

#include <QCoreApplication>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// Runs the program against a tray host that the test controls, and checks what the icon shows and
// what clicks on it do. The fixture only prepares the two sides, and each test picks the order in
// which host and program start, since that order is part of what is tested. Clicks and menu events
// go in through the host, while the playing state is read back over MPRIS, so the tray is not its
// own witness. Nearly all expectations poll with a time limit, because the program answers from
// another process.
struct MenuItem
{
    int id;
    QString label;
    bool enabled;
    // -1 when the item carries no toggle-state, so 0 and 1 mark a checkable item, off and on.
    int toggleState;
};

class SniTrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterDBusTypes();
        ASSERT_TRUE(bus.ok());
        connection = bus.connect(QStringLiteral("tray"));
        host = std::make_unique<TrayHost>(connection);
        QByteArray list =
            "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n\"FileCount\"=\"2\"\n";
        for (int i = 0; i < 2; ++i) {
            const QString song = songs.path() + QStringLiteral("/song%1.mid").arg(i);
            ASSERT_TRUE(writeFile(song, makeOneNoteSmf(20000, 60 + i, 19)));
            // For i = 0 this adds a line of the form "FILE0"="<folder>/song0.mid".
            list += "\"FILE" + QByteArray::number(i) + "\"=\"" + song.toUtf8() + "\"\n";
            paths << song;
        }
        run = std::make_unique<ProgramRun>(
            nullptr, "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n"
                     "\"AutoRun\"=\"1\"\n" +
                         list);
        // Set before a test calls run->start(), so that the program looks for its tray on the
        // private bus.
        run->setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    }
    void TearDown() override
    {
        // The host goes before the connection it uses. QtDBus keeps connections by name for the
        // whole process, so "tray" must be freed or the next test's SetUp would meet the old one.
        // After a test that has already let go of both, these steps do nothing.
        host.reset();
        run.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("tray"));
    }
    bool itemRegistered(int timeoutMs)
    {
        return TestApp::waitFor([&] { return !host->items().isEmpty(); }, timeoutMs);
    }
    // The title alone is compared: while playing it is the song's full path, as held in paths.
    QString toolTip() const
    {
        return qdbus_cast<SniToolTip>(host->property("ToolTip").value<QDBusArgument>()).title;
    }
    QString status() const
    {
        // Made anew on each call, because a QDBusInterface learns the remote properties when it is
        // created. Until the player is on the bus the result is an empty string, which matches no
        // state, so statusBecomes goes on polling.
        QDBusInterface player(QStringLiteral("org.mpris.MediaPlayer2.zuvola"),
                              QStringLiteral("/org/mpris/MediaPlayer2"),
                              QStringLiteral("org.mpris.MediaPlayer2.Player"), connection);
        return player.property("PlaybackStatus").toString();
    }
    bool statusBecomes(const char* s)
    {
        return TestApp::waitFor([&] { return status() == QString::fromUtf8(s); }, 10000);
    }
    // The menu as the host would show it now: AboutToShow, then the layout.
    std::vector<MenuItem> menu()
    {
        host->callMenu("AboutToShow", {0});
        // Asks for everything below the root item 0: depth -1 sets no limit, and the empty list
        // selects all properties.
        const QDBusMessage reply = host->callMenu("GetLayout", {0, -1, QStringList()});
        EXPECT_EQ(reply.arguments().size(), 2) << reply.errorMessage().toStdString();
        std::vector<MenuItem> items;
        // EXPECT_EQ does not leave the function, so this check keeps arguments()[1] from being
        // read out of range.
        if (reply.arguments().size() != 2)
            return items;
        const auto root = qdbus_cast<DBusMenuLayoutItem>(reply.arguments()[1]);
        // Properties left out of the layout get their defaults here: enabled counts as true,
        // toggle-state as -1. Separators are kept as entries too.
        for (const DBusMenuLayoutItem& child : root.children)
            items.push_back({child.id, child.properties.value(QStringLiteral("label")).toString(),
                             child.properties.value(QStringLiteral("enabled"), true).toBool(),
                             child.properties.value(QStringLiteral("toggle-state"), -1).toInt()});
        return items;
    }
    // The result points into the vector passed in, so that vector must outlive it; null when no
    // label matches exactly.
    static const MenuItem* find(const std::vector<MenuItem>& items, const char* label)
    {
        for (const MenuItem& i : items)
            if (i.label == QString::fromUtf8(label))
                return &i;
        return nullptr;
    }

    // Members are destroyed in reverse order, so the bus outlives the connection, the host and the
    // program.
    PrivateBus bus;
    // A placeholder that is not connected, as QDBusConnection has no default constructor; SetUp
    // replaces it.
    QDBusConnection connection{QString()};
    std::unique_ptr<TrayHost> host;
    QTemporaryDir songs;
    QStringList paths;
    std::unique_ptr<ProgramRun> run;
};

TEST_F(SniTrayTest, TheIconItsTipAndItsMenuServeTheHost)
{
    ASSERT_TRUE(host->start());
    ASSERT_TRUE(run->start());
    ASSERT_TRUE(itemRegistered(15000)) << "the icon never registered";
    ASSERT_TRUE(statusBecomes("Playing"));
    EXPECT_TRUE(TestApp::waitFor([&] { return paths.contains(toolTip()); }, 5000))
        << "the tip does not carry the song: " << toolTip().toStdString();

    // Each frame of the playing animation is a new picture for the host to fetch.
    const int before = host->newIcons();
    // Three more signals show an animation that keeps running, not one change of state.
    ASSERT_TRUE(TestApp::waitFor([&] { return host->newIcons() >= before + 3; }, 5000));
    const auto first =
        qdbus_cast<SniPixmapList>(host->property("IconPixmap").value<QDBusArgument>());
    // Counted after the first fetch, so the second picture is read only after a further signal:
    // with 5 seen, the wait ends at 6.
    const int seen = host->newIcons();
    ASSERT_TRUE(TestApp::waitFor([&] { return host->newIcons() > seen; }, 5000));
    const auto second =
        qdbus_cast<SniPixmapList>(host->property("IconPixmap").value<QDBusArgument>());
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(first[0].width, 16);
    // Four bytes a pixel, 1024 in all.
    EXPECT_EQ(first[0].argb.size(), 16 * 16 * 4);
    EXPECT_NE(first[0].argb, second[0].argb) << "the frames are the same picture";

    // The menu, as the window's popup handler sets it while playing.
    std::vector<MenuItem> items = menu();
    struct Expect
    {
        const char* label;
        bool enabled;
        int toggleState;
    };
    const Expect playing[] = {
        {"終了(_C)", true, -1},         {"バージョン情報", true, -1}, {"設定(_P)", true, -1},
        {"リピートする", true, 0},      {"再生", false, -1},          {"停止", true, -1},
        {"別の曲を再生する", true, -1},
    };
    for (const Expect& e : playing) {
        const MenuItem* item = find(items, e.label);
        ASSERT_NE(item, nullptr) << e.label;
        EXPECT_EQ(item->enabled, e.enabled) << e.label;
        EXPECT_EQ(item->toggleState, e.toggleState) << e.label;
    }
    // The loop finds only the items it names; the count catches any extra one.
    EXPECT_EQ(items.size(), 9u) << "seven items and two separators";

    // Items work: 停止 stops, and the next opening shows 再生 enabled; リピートする checks.
    host->callMenu("Event", {find(items, "停止")->id, QStringLiteral("clicked"),
                             QVariant::fromValue(QDBusVariant(0)), 0u});
    ASSERT_TRUE(statusBecomes("Stopped"));
    EXPECT_TRUE(
        TestApp::waitFor([&] { return toolTip().endsWith(QStringLiteral("(停止中)")); }, 5000));
    // The id is from the layout read while playing, still the last one fetched.
    host->callMenu("Event", {find(items, "リピートする")->id, QStringLiteral("clicked"),
                             QVariant::fromValue(QDBusVariant(0)), 0u});
    EXPECT_TRUE(TestApp::waitFor(
        [&] {
            const auto now = menu();
            return find(now, "再生")->enabled && !find(now, "停止")->enabled &&
                   find(now, "リピートする")->toggleState == 1;
        },
        5000));

    // Activate is the left click: it plays, and again it stops.
    host->callItem("Activate", {0, 0});
    ASSERT_TRUE(statusBecomes("Playing"));
    EXPECT_TRUE(TestApp::waitFor([&] { return paths.contains(toolTip()); }, 5000));
    host->callItem("Activate", {0, 0});
    EXPECT_TRUE(statusBecomes("Stopped"));
}

TEST_F(SniTrayTest, AWatcherThatComesLateOrComesBackGetsTheIcon)
{
    // No host has been started yet, so the program comes up without a watcher.
    ASSERT_TRUE(run->start());
    ASSERT_TRUE(statusBecomes("Playing")) << "the program did not come up";
    for (const char* when : {"after the program started", "after a restart of the tray"}) {
        SCOPED_TRACE(when);
        host->stop();
        TestApp::processFor(300);
        // Started before the host, so the time covers its start as well. The wait above the 2000
        // ms bound lets a slow registration still report how long it took.
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(host->start());
        ASSERT_TRUE(itemRegistered(5000));
        EXPECT_LT(t.elapsed(), 2000) << "took " << t.elapsed() << " ms";
        // Read once without polling: the tip must be right as soon as the icon is registered.
        EXPECT_TRUE(paths.contains(toolTip()));
    }
    // The session goes, bus and tray with it: the program goes on and closes as usual.
    host.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("tray"));
    EXPECT_TRUE(run->survives([&] { bus.end(); }));
}

} // namespace

int main(int argc, char** argv)
{
    return runProgramTests(argc, argv);
}
