// Folder mode and list mode, and editing the list: add, delete, sort, drop.
#include "MainWindowFixture.h"

#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

namespace {

// Drives the main window's song list with simulated clicks, keys, drops and file dialogs, then
// compares the entries, the buttons' states and the message boxes with what is expected.
// selectRows() and drop() turn plain arguments into the mouse and drag events a user would cause.
// Drops are handled in two stages, so a test has to call settle() before it looks for the new
// entries or the refusals. The dialog tests install a hook before clicking ADDBTN and take it out
// again afterwards, because it refers to local variables of the test.
class PlaylistTest : public MainWindowFixture
{
protected:
    // Clicks list rows as the user would, with Ctrl held after the first.
    void selectRows(std::initializer_list<int> rows)
    {
        // The first click carries no modifier and so replaces any earlier selection. Ctrl toggles,
        // so naming the same row twice would unselect it again.
        Qt::KeyboardModifiers mods = Qt::NoModifier;
        for (int row : rows) {
            // visualItemRect() answers in viewport coordinates, which is why the click goes to the
            // viewport and not to ListBox. The row must exist, as item() gives null beyond the
            // end.
            const QRect r = window->ListBox->visualItemRect(window->ListBox->item(row));
            QTest::mouseClick(window->ListBox->viewport(), Qt::LeftButton, mods, r.center());
            mods = Qt::ControlModifier;
        }
    }
    // Drops these URLs on the window at a point over the given control.
    bool drop(const QList<QUrl>& urls, QWidget* over)
    {
        // The events hold only a pointer to this local object. Whatever the window wants to use
        // after the drop it has to copy while the drop is being handled.
        QMimeData data;
        data.setUrls(urls);
        // The events go straight to the window, so the point must be in its coordinates. A control
        // of 100x40 placed at (10, 20) has its centre at (49, 19), which becomes (59, 39).
        const QPoint at = over->mapTo(window.get(), over->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        // A drag refused on entering gets no drop event, just as with a real drag source.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
        return dropped.isAccepted();
    }
    static QUrl file(const QString& path) { return QUrl::fromLocalFile(path); }
};

TEST_F(PlaylistTest, ModeRulesEnableOneSourceAtATime)
{
    setList({QStringLiteral("/a.mid")});
    window->DirName->setText(QStringLiteral("/music"));
    // Enabled by hand, so the loop can show that changing the mode leaves this button alone in
    // both directions.
    window->DELBTN->setEnabled(true);
    // The box starts unchecked, so the first click gives folder mode. Two full rounds also check
    // that each mode can be entered again from the other.
    for (bool folderMode : {true, false, true, false}) {
        SCOPED_TRACE(folderMode);
        window->IsDir->click();
        EXPECT_EQ(window->IsDir->isChecked(), folderMode);
        for (QWidget* w : std::initializer_list<QWidget*>{window->DirLabel, window->DirName,
                                                          window->TakeDir, window->SubDIR})
            EXPECT_EQ(w->isEnabled(), folderMode) << w->objectName().toStdString();
        for (QWidget* w :
             std::initializer_list<QWidget*>{window->ListLabel, window->ListBox, window->ADDBTN})
            EXPECT_EQ(w->isEnabled(), !folderMode) << w->objectName().toStdString();
        EXPECT_TRUE(window->DELBTN->isEnabled());
        EXPECT_TRUE(window->AutoRun->isEnabled() && window->Iconic->isEnabled());
        EXPECT_TRUE(window->KS2->isEnabled());
    }
    // Changing the mode only enables and disables controls; the contents of both sources survive.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("/a.mid")});
    EXPECT_EQ(window->DirName->text(), QStringLiteral("/music"));
    // The program's own change of the box applies the rules too.
    window->IsDir->setChecked(true);
    // The fourth click left the box unchecked, so setChecked(true) is a real change. Setting the
    // value it already had would emit no signal.
    EXPECT_FALSE(window->ListBox->isEnabled());
}

TEST_F(PlaylistTest, DeleteRemovesEverySelectedEntryAtOnce)
{
    struct Case
    {
        const char* what;
        std::vector<int> rows; // clicked in order, Ctrl held after the first
        // With rows {1, 3} the plain click on 1 sets the anchor and the Shift-click on 3 selects
        // 1, 2 and 3, leaving "0" and "4".
        bool shiftToLast;      // the last row is Shift-clicked instead: a range
        QStringList left;
    };
    const Case cases[] = {
        {"three adjacent", {1, 3}, true, {"0", "4"}},
        {"scattered", {0, 2, 4}, false, {"1", "3"}},
        {"one", {2}, false, {"0", "1", "3", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setList({"0", "1", "2", "3", "4"});
        // The round before leaves the button enabled. Without this line the check after the clicks
        // would pass even if selecting did nothing.
        window->DELBTN->setEnabled(false);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            // For {0, 2, 4} the clicks are plain, Ctrl, Ctrl. For {1, 3} with shiftToLast they are
            // plain, Shift.
            const Qt::KeyboardModifiers mods =
                i == 0 ? Qt::NoModifier
                       : (c.shiftToLast && i + 1 == c.rows.size() ? Qt::ShiftModifier
                                                                  : Qt::ControlModifier);
            const QRect r = window->ListBox->visualItemRect(window->ListBox->item(c.rows[i]));
            QTest::mouseClick(window->ListBox->viewport(), Qt::LeftButton, mods, r.center());
        }
        EXPECT_TRUE(window->DELBTN->isEnabled()) << "the user's selection enables delete";
        window->DELBTN->click();
        EXPECT_EQ(entries(), c.left);
        // Deleting empties the selection but does not disable the button, so a click with nothing
        // selected is possible and is tried below.
        EXPECT_TRUE(window->DELBTN->isEnabled()) << "not re-evaluated after the delete";
        EXPECT_TRUE(window->ListBox->selectedItems().isEmpty());
    }
    // With nothing selected, the button left enabled deletes nothing.
    window->DELBTN->click();
    // These are the entries the last case left, so a changed last row in the table needs a change
    // here too.
    EXPECT_EQ(entries(), (QStringList{"0", "1", "3", "4"}));
    // Ctrl-clicking the only selected entry off disables the button again.
    selectRows({0});
    // selectRows({0}) selected the row with a plain click; this Ctrl-click toggles it off. The
    // selection becomes empty by the user's hand, which disables the button, unlike a delete.
    QTest::mouseClick(window->ListBox->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      window->ListBox->visualItemRect(window->ListBox->item(0)).center());
    EXPECT_FALSE(window->DELBTN->isEnabled());
}

TEST_F(PlaylistTest, SelectingWithTheKeyboardEnablesDelete)
{
    setList({"0", "1", "2"});
    window->DELBTN->setEnabled(false);
    window->ListBox->setFocus();
    QTest::keyClick(window->ListBox, Qt::Key_Down);
    // Shift extends the selection from the current row instead of moving it.
    QTest::keyClick(window->ListBox, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_FALSE(window->ListBox->selectedItems().isEmpty());
    EXPECT_TRUE(window->DELBTN->isEnabled());
    window->DELBTN->click();
    // How many rows the two keys select is left open; at least one has to go.
    EXPECT_LT(entries().size(), 3);
}

TEST_F(PlaylistTest, SortOrdersOnceIgnoringCase)
{
    // A default-constructed QLocale is the current default, kept here to be put back.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // Works as a scope guard: the deleter runs when the test is left, also through the ASSERT
    // below. The pointer itself is never used, but it must not be null, since unique_ptr skips the
    // deleter for null.
    const std::unique_ptr<void, std::function<void(void*)>> restore(
        this, [before](void*) { QLocale::setDefault(before); });
    // Comparing plain character codes would put "Banana" (B is 66) and "Zebra" (Z is 90) before
    // "apple" (a is 97), so this order tells the two kinds of sorting apart.
    setList({QStringLiteral("/m/きょく.mid"), QStringLiteral("/m/Zebra.mid"),
             QStringLiteral("/m/apple.mid"), QStringLiteral("/m/Banana.mid"),
             QStringLiteral("/m/あいう.mid"), QStringLiteral("/m/banana2.mid")});
    // Gives the sort a selection to clear.
    selectRows({1, 2});
    ASSERT_TRUE(window->DELBTN->isEnabled());
    window->KS2->trigger();
    const QStringList sorted{QStringLiteral("/m/apple.mid"),   QStringLiteral("/m/Banana.mid"),
                             QStringLiteral("/m/banana2.mid"), QStringLiteral("/m/Zebra.mid"),
                             QStringLiteral("/m/あいう.mid"),  QStringLiteral("/m/きょく.mid")};
    EXPECT_EQ(entries(), sorted);
    EXPECT_TRUE(window->ListBox->selectedItems().isEmpty());
    EXPECT_TRUE(window->DELBTN->isEnabled()) << "the delete button keeps its state";
    // Later entries go to the end again; the popup menu's item sorts too.
    window->ListBox->addItem(QStringLiteral("/m/aaa.mid"));
    // Sorting is done once per trigger and is not a lasting property of the list, so addItem()
    // still appends.
    EXPECT_EQ(entries().last(), QStringLiteral("/m/aaa.mid"));
    window->KS1->trigger();
    EXPECT_EQ(entries().first(), QStringLiteral("/m/aaa.mid"));
    // Sorting an empty list must do nothing.
    setList({});
    window->KS1->trigger();
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(PlaylistTest, DroppedMidiFilesAreAddedAndOthersRefusedInOrder)
{
    const QString d = songs.path();
    // Two folders with song-like names. "y.mid" is dropped itself and accepted by its name;
    // "x.mid" only lends its name to the path of "song", which must not help that file in.
    QDir().mkpath(d + QStringLiteral("/y.mid"));
    QDir().mkpath(d + QStringLiteral("/x.mid"));
    // 304 characters, more than common file systems allow in a name. It is accepted all the same,
    // as the extension decides.
    const QString longName =
        d + QLatin1Char('/') + QString(300, QLatin1Char('L')) + QStringLiteral(".mid");
    window->IsDir->setChecked(true); // folder mode: the list is disabled, drops still land
    setList({QStringLiteral("/first.mid")});
    // Of the 14 URLs ten are added, three are refused with a message each, and the web address is
    // passed over silently. Apart from the two folders, the test creates none of them.
    ASSERT_TRUE(
        drop({file(d + "/a.mid"), file(d + "/d.midi"), file(d + "/b.MID"), file(d + "/e.rmi"),
              file(d + "/c.Mid"), file(d + "/noext"), file(d + "/f.XMI"), file(d + "/g.mus"),
              file(d + "/h.wav"), file(d + "/x.mid/song"), file(d + "/y.mid"), file(longName),
              file(d + "/日本語.mid"), QUrl(QStringLiteral("https://example.org/z.mid"))},
             window->ListBox));
    // The drop ends first, so the drag source is not held up by the messages.
    EXPECT_TRUE(boxes().empty());
    // Still only "/first.mid": the dropped songs are added when settle() lets the waiting work
    // run.
    EXPECT_EQ(window->ListBox->count(), 1);
    settle();
    // Song files of every kind the player plays.
    EXPECT_EQ(entries(), (QStringList{"/first.mid", d + "/a.mid", d + "/d.midi", d + "/b.MID",
                                      d + "/e.rmi", d + "/c.Mid", d + "/f.XMI", d + "/g.mus",
                                      d + "/y.mid", longName, d + "/日本語.mid"}));
    std::vector<QString> refused;
    for (const ShownBox& b : boxes()) {
        EXPECT_EQ(b.caption, QStringLiteral("エラー"));
        EXPECT_EQ(b.flags, unsigned(MB_OK));
        refused.push_back(b.text);
    }
    // The message names only the last part of the path, so "x.mid/song" appears as "song". The
    // order is that of the drop.
    EXPECT_EQ(refused,
              (std::vector<QString>{QStringLiteral("\"noext\" は MIDファイルではありません。"),
                                    QStringLiteral("\"h.wav\" は MIDファイルではありません。"),
                                    QStringLiteral("\"song\" は MIDファイルではありません。")}));
}

TEST_F(PlaylistTest, OnlyLocalFilesAreAccepted)
{
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.org/a.mid"))}, window->BGM));
    EXPECT_TRUE(entries().isEmpty());
    // Qt offers a real drag to a child that accepts drops before its parent. drop() sends its
    // events directly to the window and would not notice such a child.
    for (QWidget* child : window->findChildren<QWidget*>())
        EXPECT_FALSE(child->acceptDrops())
            << child->objectName().toStdString() << " would take the drop from the window";
}

TEST_F(PlaylistTest, AddTakesWhatTheOpenDialogReturnsAndRemembersIt)
{
    QStringList startedWith;
    QString answer;
    // The hook runs for each dialog opened and captures by reference, so changing answer between
    // clicks changes what the next dialog returns.
    TOpenDialog::setOpenedHook([&](QFileDialog* dialog) {
        // value(0) gives an empty string when nothing is selected.
        startedWith << dialog->selectedFiles().value(0);
        // Every kind of song file under the one description.
        EXPECT_EQ(dialog->nameFilters(),
                  QStringList{QStringLiteral("標準MIDIファイル(*.mid *.midi *.rmi *.xmi *.xmid "
                                             "*.mus *.hmi *.hmp *.mds *.mids)")});
        // Qt's own texts speak Japanese too.
        auto japanese = [](const QString& text) {
            // Kana and kanji lie above U+3000, for example あ at U+3042, while Latin letters lie
            // far below. One such character is enough, as a text may mix both.
            return std::any_of(text.begin(), text.end(),
                               [](QChar c) { return c.unicode() > 0x3000; });
        };
        const auto* lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
        ASSERT_NE(lookIn, nullptr);
        EXPECT_TRUE(japanese(lookIn->text())) << lookIn->text().toStdString();
        const auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        for (const QAbstractButton* b : buttons->buttons())
            EXPECT_TRUE(japanese(b->text())) << b->text().toStdString();
        // Answers from the event loop, after the hook has returned. With dialog as context, the
        // call is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, dialog, [dialog, &answer] {
            if (answer.isEmpty()) {
                dialog->reject();
                return;
            }
            // Typing in the name's field leaves the file chosen before.
            dialog->findChild<QListView*>(QStringLiteral("listView"))->clearSelection();
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(answer);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
    });
    // Several files at once are chosen among those that exist.
    touch(QStringLiteral("first.mid"));
    // This name matches none of the filters and is still added: unlike a drop, a file chosen in
    // the dialog is not held to the extensions.
    touch(QStringLiteral("notes.txt"));
    answer = songs.path() + QStringLiteral("/first.mid");
    window->ADDBTN->click();
    answer = songs.path() + QStringLiteral("/notes.txt");
    window->ADDBTN->click();
    window->ADDBTN->click(); // the same name again is added again
    answer.clear();
    window->ADDBTN->click(); // cancelled
    TOpenDialog::setOpenedHook({});
    EXPECT_EQ(entries(), (QStringList{songs.path() + "/first.mid", songs.path() + "/notes.txt",
                                      songs.path() + "/notes.txt"}));
    // The cancelled dialog counts too. Each dialog starts with the file accepted before it, so the
    // fourth still shows "notes.txt".
    ASSERT_EQ(startedWith.size(), 4);
    EXPECT_EQ(startedWith[1], songs.path() + "/first.mid");
    EXPECT_EQ(startedWith[3], songs.path() + "/notes.txt");
}

// The dialog takes several files at once, and opens where songs were added last, else in the
// user's music folder: never in the folder the program was started from.
TEST_F(PlaylistTest, AddTakesSeveralFilesAndOpensWhereSongsWereAddedLast)
{
    const QString a = touch(QStringLiteral("album/a.mid")),
                  b = touch(QStringLiteral("album/b.mid"));
    // A home of the test's own makes the expected music folder known and sure to exist.
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("Music"));
    // HOME and the current folder belong to the whole process, so both are saved here and put back
    // for the tests that follow.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(songs.path()); // where a dialog left to itself would open
    QStringList openedIn;
    TOpenDialog::setOpenedHook([&](QFileDialog* dialog) {
        // Noted before the timer below moves the dialog to another folder.
        openedIn << dialog->directory().absolutePath();
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        QTimer::singleShot(0, dialog, [dialog, a] {
            // The quoted names typed next are relative, so the dialog must be in their folder
            // first.
            dialog->setDirectory(QFileInfo(a).absolutePath());
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("\"a.mid\" \"b.mid\""));
            QMetaObject::invokeMethod(dialog, "accept");
        });
    });
    window->ADDBTN->click();
    EXPECT_EQ(entries(), (QStringList{a, b}));

    // A new run remembers no file chosen: the dialog opens at the list's last song.
    recreate();
    // The folder now has to come from the entry's path, "album", as the list is all there is to go
    // by.
    setList({a});
    window->ADDBTN->click();
    TOpenDialog::setOpenedHook({});
    qputenv("HOME", oldHome);
    QDir::setCurrent(oldCurrent);
    // The checks that may end the test come after HOME and the current folder are restored.
    ASSERT_EQ(openedIn.size(), 2);
    // With an empty list the dialog opens in Music, although the current folder is songs.path().
    EXPECT_EQ(openedIn[0], QDir(home.path()).absoluteFilePath(QStringLiteral("Music")));
    EXPECT_EQ(openedIn[1], QFileInfo(a).absolutePath());
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
