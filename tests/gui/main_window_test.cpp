// The main window as its description makes it, its start-up, closing and help commands.
#include "MainWindowFixture.h"
#include "WinHelp.h"

#include <QImage>
#include <QTextBrowser>
#include <QTimer>

namespace {

// Checks the main window's layout, texts, tab order, menus and first state, then runs its exit and
// help actions for real. The fixture supplies the window under test, the store's text and the list
// of message boxes shown, so a test reads boxes() to learn whether the user was told anything. The
// tests also share the one Application object from TestApp, and two of them change its main form
// or help path. Controls and actions are looked up partly by object name, so renaming one breaks
// these tests even when the window looks the same.
class MainWindowTest : public MainWindowFixture
{};

// As the description makes them, and with the first start's list mode applied.
TEST_F(MainWindowTest, ControlsAsTheDescriptionHasThem)
{
    struct Case
    {
        const char* name;
        // Relative to the parent widget, as QWidget::geometry() gives it. GroupBox2 starts at 88
        // and is 361 high, so it ends at 449, the height the central widget must have; it shares
        // one pixel row with GroupBox1, which covers rows 0 to 88.
        QRect geometry;
        QString text;
        bool enabled;
    };
    const Case cases[] = {
        {"GroupBox1", {0, 0, 604, 89}, QStringLiteral("\u3000プレイヤー "), true},
        {"Label1", {8, 28, 77, 12}, QStringLiteral("再生中のBGM "), true},
        {"Button1", {88, 56, 75, 25}, QStringLiteral("停止"), false},
        {"Button2", {176, 56, 75, 25}, QStringLiteral("再生"), true},
        {"RPCHK", {280, 60, 65, 17}, QStringLiteral("リピート"), true},
        {"BGM", {88, 24, 505, 20}, QString(), true},
        {"GroupBox2", {0, 88, 604, 361}, QStringLiteral("\u3000設定\u3000"), true},
        {"DirLabel", {24, 88, 57, 12}, QStringLiteral("ディレクトリ"), false},
        {"ListLabel", {16, 112, 127, 12}, QStringLiteral("演奏するファイルのリスト"), true},
        {"IsDir",
         {16, 48, 233, 17},
         QStringLiteral("mid ファイルのあるディレクトリを指定する"),
         true},
        {"DirName", {88, 84, 449, 20}, QString(), false},
        {"ListBox", {8, 136, 585, 185}, QString(), true},
        {"ADDBTN", {192, 328, 75, 25}, QStringLiteral("追加"), true},
        {"DELBTN", {336, 328, 75, 25}, QStringLiteral("削除"), false},
        {"TakeDir", {544, 82, 41, 25}, QStringLiteral("参照"), false},
        {"AutoRun", {16, 16, 225, 17}, QStringLiteral("起動したときに自動的に再生を始める"), true},
        {"Iconic", {16, 32, 153, 17}, QStringLiteral("起動時にアイコン化する"), true},
        {"SubDIR", {40, 64, 185, 17}, QStringLiteral("サブディレクトリの中も検索する"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* w = window->findChild<QWidget*>(QString::fromUtf8(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.geometry);
        EXPECT_EQ(w->isEnabled(), c.enabled);
        QString text;
        // Only group boxes, buttons (check boxes included) and labels have their text read. For
        // the combo box, the list and the edit field the text stays empty, which is what their
        // rows expect.
        if (auto* box = qobject_cast<QGroupBox*>(w))
            text = box->title();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zuvola version 1.06"));
    EXPECT_EQ(window->centralWidget()->size(), QSize(604, 449));
    // Its size cannot change: it may grow by a pixel only in steps wider than any screen, so
    // that window managers still offer its maximise button.
    EXPECT_EQ(window->minimumSize(), window->size());
    EXPECT_LT(window->maximumSize().width() - window->width(), window->sizeIncrement().width());
    EXPECT_LT(window->maximumSize().height() - window->height(), window->sizeIncrement().height());
    // Size steps count from the base size. With the base equal to the present size, even one step
    // passes the maximum checked above, so no other size fits.
    EXPECT_EQ(window->baseSize(), window->size());
    EXPECT_EQ(window->font().pixelSize(), 12);
    EXPECT_TRUE(window->BGM->isEditable());
    EXPECT_EQ(window->ListBox->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_FALSE(window->RPCHK->isChecked());
    // Tab order within the window: the player's controls, then the settings.
    const char* order[] = {"Button2", "RPCHK",  "BGM",     "IsDir",   "DirName", "ListBox",
                           "ADDBTN",  "DELBTN", "TakeDir", "AutoRun", "Iconic",  "SubDIR"};
    QWidget* w = window->Button1;
    for (const char* next : order) {
        // Steps at least once, then skips what cannot take focus and the unnamed or "qt_" widgets
        // that sit inside other controls. Disabled controls still count: DirName and DELBTN are in
        // the order though they start disabled. As w carries over, one control out of place also
        // upsets the names after it.
        do
            w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus ||
               w->objectName().startsWith(QLatin1String("qt_")) || w->objectName().isEmpty());
        EXPECT_EQ(w->objectName(), QString::fromUtf8(next));
    }
}

TEST_F(MainWindowTest, NoControlSitsOnAGroupsFrameLine)
{
    for (QGroupBox* group : {window->GroupBox1, window->GroupBox2}) {
        SCOPED_TRACE(group->objectName().toStdString());
        // The frame's top line, as drawn: the first row that differs from the face near the
        // right edge, where no title and no control is.
        const QImage image = group->grab().toImage();
        // For a group 604 wide this is column 600, to the right of the list, which ends at 592.
        const int x = image.width() - 4;
        const QRgb face = image.pixel(x, image.height() / 2);
        int line = -1;
        // Stops at the first row more than 20 grey levels darker than the face, so slight shading
        // is not taken for the line.
        for (int y = 0; y < image.height() / 2 && line < 0; ++y)
            if (qGray(image.pixel(x, y)) + 20 < qGray(face))
                line = y;
        // Without this, a line of -1 would let every child at y 0 or below pass unnoticed.
        ASSERT_GE(line, 0) << "no frame line";
        for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_GT(child->y(), line) << child->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, MenusHoldTheirItemsInOrder)
{
    auto names = [](QWidget* menu) {
        QStringList l;
        // An entry that opens a submenu is listed by the submenu's name, since the menu and not
        // its action carries the name expected here.
        for (QAction* a : menu->actions())
            l << (a->menu() ? a->menu()->objectName() : a->objectName());
        return l;
    };
    EXPECT_EQ(names(window->MainMenu1), (QStringList{"KF1", "KH1"}));
    EXPECT_EQ(names(window->KF1), (QStringList{"KS2", "N3", "KO1", "KL1", "N9", "Exit2"}));
    EXPECT_EQ(names(window->KH1), (QStringList{"Contents1", "K1", "N2", "KZUVOLA1"}));
    EXPECT_EQ(names(window->PopupMenu1),
              (QStringList{"Exit1", "About1", "N1", "KP1", "N7", "N4", "N5", "N6", "N8"}));
    EXPECT_EQ(names(window->PopupMenu2), QStringList{"KS1"});
    EXPECT_EQ(window->KF1->title(), QStringLiteral("ファイル(&F)"));
    EXPECT_EQ(window->N8->text(), QStringLiteral("別の曲を再生する"));
    EXPECT_TRUE(window->N3->isSeparator());
    EXPECT_TRUE(window->N9->isSeparator());
    EXPECT_EQ(window->KL1->text(), QStringLiteral("ログイン時に起動する(&L)"));
    EXPECT_TRUE(window->KL1->isCheckable());
}

TEST_F(MainWindowTest, FirstStartIsStoppedInListMode)
{
    EXPECT_FALSE(window->Playing());
    EXPECT_TRUE(window->BGM->currentText().isEmpty());
    EXPECT_EQ(window->ListBox->count(), 0);
    EXPECT_FALSE(window->IsDir->isChecked());
    EXPECT_TRUE(boxes().empty());
}

TEST_F(MainWindowTest, ExitSavesAndEndsTheProgram)
{
    Application& app = TestApp::get().app();
    // The tray menu's 終了 and the file menu's.
    for (const char* name : {"Exit1", "Exit2"}) {
        SCOPED_TRACE(name);
        recreate();
        QAction* exit = window->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(exit, nullptr);
        app.setMainForm(window.get());
        window->show();
        // Differs for each pass, "/srv/Exit1" then "/srv/Exit2", so what the first exit saved
        // cannot satisfy the check on the second.
        const QString folder = QStringLiteral("/srv/") + QString::fromLatin1(name);
        // Queued before the loop starts, so the action fires from inside exec() and its quit has a
        // loop to end.
        window->DirName->setText(folder);
        // The program's own loop, as it runs for the user: it ends with the exit.
        QTimer::singleShot(0, exit, &QAction::trigger);
        QTimer never; // a loop that does not end by itself
        never.setSingleShot(true);
        // Code 99 tells a loop that had to be stopped after 30 seconds from a proper exit, which
        // returns 0.
        QObject::connect(&never, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        never.start(30000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        // The next pass replaces the window, so the application must not keep a pointer to this
        // one.
        app.setMainForm(nullptr);
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(storeText().contains("\"DirName\"=\"" + folder.toUtf8() + '"'))
            << storeText().toStdString();
    }
}

TEST_F(MainWindowTest, HelpCommandsOpenTheHelpWindow)
{
    Application& app = TestApp::get().app();
    // The build tree holds the help where the installed tree does, beside bin/.
    app.HelpFile = Application::FindBesideExecutable(QStringLiteral("share/zuvola/Zuvola.hlp"));
    window->Contents1->trigger();
    ASSERT_NE(HelpWindow(), nullptr);
    EXPECT_TRUE(HelpWindow()->isVisible());
    EXPECT_TRUE(HelpWindow()->toPlainText().contains(QStringLiteral("Zuvola のヘルプ")));
    window->K1->trigger();
    EXPECT_TRUE(HelpWindow()->toPlainText().startsWith(QStringLiteral("ヘルプの使い方")));
    EXPECT_TRUE(boxes().empty());
    // Points the help at a path in the songs folder, where this test has put no help file; the
    // command must then show one box that names that path.
    app.HelpFile = songs.path() + QStringLiteral("/Zuvola.hlp");
    window->Contents1->trigger();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_TRUE(boxes()[0].text.contains(app.HelpFile));
    HelpWindow()->close();
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
