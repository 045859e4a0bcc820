// A menu as trays that draw menus themselves receive it over com.canonical.dbusmenu.
#include "DBusMenu.h"
#include "TestApp.h"

#include <QMenu>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Exports a real QMenu through DBusMenu and calls the exported methods directly, as a tray would
// over the bus. SetUp builds one entry of each kind: mnemonic, literal ampersand, underscore,
// separator, checkable item and submenu. The tests then read the tree with GetLayout, announce an
// opening with AboutToShow and send clicks with Event or EventGroup. Item ids come from the layout
// and are not assumed, apart from 0 for the root. Triggered actions and layout updates arrive
// after the call has returned, so the tests have to run the event loop before counting them.
class DBusMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp::get();
        quit = menu.addAction(QStringLiteral("終了(&C)"));
        both = menu.addAction(QStringLiteral("A && B"));
        snake = menu.addAction(QStringLiteral("snake_case"));
        menu.addSeparator();
        repeat = menu.addAction(QStringLiteral("リピートする"));
        repeat->setCheckable(true);
        sub = menu.addMenu(QStringLiteral("More"));
        sub->addAction(QStringLiteral("Inner"));
        exported.setMenu(&menu);
        // Runs the events already pending, so that nothing queued while the menu was filled is
        // left for a test to count.
        TestApp::processFor(0);
    }
    DBusMenuLayoutItem layout(const QStringList& names = {})
    {
        DBusMenuLayoutItem root;
        // Starts at the root, id 0, and goes down without limit, -1. An empty name list asks for
        // all properties.
        exported.GetLayout(0, -1, names, root);
        return root;
    }

    QMenu menu;
    QAction *quit, *both, *snake, *repeat;
    QMenu* sub;
    // Declared after the menu and so destroyed before it; the export never outlives what it points
    // to.
    DBusMenu exported;
};

TEST_F(DBusMenuTest, LayoutCarriesLabelsStatesAndSubmenus)
{
    const DBusMenuLayoutItem root = layout();
    EXPECT_EQ(root.properties.value(QStringLiteral("children-display")), QStringLiteral("submenu"));
    // The separator counts as an item. This must stop the test on failure, since the loop below
    // indexes six children.
    ASSERT_EQ(root.children.size(), 6);
    struct Case
    {
        const char* label; // empty for the separator
        const char* type;
        int toggleState; // -1: not checkable
    };
    // Labels change their mnemonic mark from "&" to "_": "&C" becomes "_C" and "&&" a plain "&". A
    // real underscore is doubled, or it would be read as a mnemonic.
    const Case cases[] = {
        {"終了(_C)", "", -1},  {"A & B", "", -1},       {"snake__case", "", -1},
        {"", "separator", -1}, {"リピートする", "", 0}, {"More", "", -1},
    };
    for (int i = 0; i < 6; ++i) {
        const QVariantMap& p = root.children[i].properties;
        SCOPED_TRACE(i);
        EXPECT_EQ(p.value(QStringLiteral("label")).toString(), QString::fromUtf8(cases[i].label));
        EXPECT_EQ(p.value(QStringLiteral("type")).toString(), QString::fromUtf8(cases[i].type));
        // The default of -1 tells a missing property from an unchecked item's 0, so plain items
        // must not report a toggle state.
        EXPECT_EQ(p.value(QStringLiteral("toggle-state"), -1).toInt(), cases[i].toggleState);
        EXPECT_TRUE(p.value(QStringLiteral("enabled")).toBool());
    }
    ASSERT_EQ(root.children[5].children.size(), 1);
    EXPECT_EQ(root.children[5].children[0].properties.value(QStringLiteral("label")),
              QStringLiteral("Inner"));
    // Only the properties asked for; depth 0 is the item alone.
    EXPECT_EQ(layout({QStringLiteral("enabled")}).children[0].properties.keys(),
              QStringList{QStringLiteral("enabled")});
    DBusMenuLayoutItem alone;
    exported.GetLayout(0, 0, {}, alone);
    EXPECT_TRUE(alone.children.isEmpty());
}

TEST_F(DBusMenuTest, AboutToShowRunsTheMenusHandlerAndSaysWhetherItChangedAnything)
{
    int shown = 0;
    // Stays true throughout, so the handler's second run sets the same values again and
    // AboutToShow has no change to report.
    bool playing = true;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        ++shown;
        quit->setEnabled(!playing);
        repeat->setChecked(playing);
    });
    QSignalSpy updates(&exported, &DBusMenu::LayoutUpdated);
    EXPECT_TRUE(exported.AboutToShow(0));
    EXPECT_EQ(shown, 1);
    const QVariantMap quitProps = layout().children[0].properties;
    EXPECT_FALSE(quitProps.value(QStringLiteral("enabled")).toBool());
    EXPECT_EQ(layout().children[4].properties.value(QStringLiteral("toggle-state")), 1);
    EXPECT_FALSE(exported.AboutToShow(0)) << "nothing changed the second time";
    EXPECT_TRUE(TestApp::waitFor([&] { return updates.count() > 0; }, 2000));
    // Leaves time for a second update to turn up; without the wait a count of 1 would prove
    // little.
    TestApp::processFor(50);
    EXPECT_EQ(updates.count(), 1) << "two changes at once make one update";
    EXPECT_FALSE(exported.AboutToShow(999)) << "no such item";
}

TEST_F(DBusMenuTest, ClicksTriggerTheActionAfterTheCallReturns)
{
    QSignalSpy quits(quit, &QAction::triggered);
    // Ids are given out by the export, so the test asks for this one.
    const int quitId = layout().children[0].id;
    exported.Event(quitId, QStringLiteral("clicked"), QDBusVariant(0), 0);
    EXPECT_EQ(quits.count(), 0) << "not inside the call";
    EXPECT_TRUE(TestApp::waitFor([&] { return quits.count() == 1; }, 2000));

    exported.Event(quitId, QStringLiteral("hovered"), QDBusVariant(0), 0);
    quit->setEnabled(false);
    // The action is disabled when this click arrives, so the count has to stay at the 1 from the
    // first click.
    exported.Event(quitId, QStringLiteral("clicked"), QDBusVariant(0), 0);
    TestApp::processFor(50);
    EXPECT_EQ(quits.count(), 1) << "a disabled item or another event triggers nothing";

    QSignalSpy repeats(repeat, &QAction::triggered);
    // One known and one unknown id: the unknown one is returned to the caller and does not keep
    // the known one from being triggered.
    const QList<int> unknown = exported.EventGroup(
        {{layout().children[4].id, QStringLiteral("clicked"), QDBusVariant(0), 0},
         {4242, QStringLiteral("clicked"), QDBusVariant(0), 0}});
    EXPECT_EQ(unknown, QList<int>{4242});
    EXPECT_TRUE(TestApp::waitFor([&] { return repeats.count() == 1; }, 2000));
    // The click goes through the action itself, so a checkable item also changes its mark.
    EXPECT_TRUE(repeat->isChecked());
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
