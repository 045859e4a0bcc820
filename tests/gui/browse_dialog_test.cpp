// The folder picker: its options, its callback protocol with the browser, its failures, and
// the main window's browse button.
#include "BrowsDlg.h"
#include "MainWindowFixture.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

namespace {

// Plays the user for the folder picker and checks what the picker and its browser say to each
// other. The fixture hooks the browser twice: the message hook logs what it is sent as Sent
// records, and the opened hook runs once the dialog exists. Opened hooks don't act directly but
// queue a timer on the dialog, so selections and clicks happen inside the browser's own event loop
// while Execute or the browse button's click is still blocked. Each such timer must close the
// dialog, or the test never gets control back. The shell test state is global and counts live
// blocks and interfaces, which the tests expect to be zero afterwards.
struct Sent
{
    UINT msg;
    WPARAM wParam;
    // For BFFM_ENABLEOK the text holds the state as digits: switching OK off is logged as wParam 0
    // with text "0".
    QString text;
    // Lets EXPECT_EQ compare whole vectors, so a missing, extra or reordered message fails a test.
    bool operator==(const Sent&) const = default;
};

class BrowseDialogTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The state outlives a test, and one test below leaves allocation failures set in it, so
        // each test starts from a fresh one.
        shellTestState() = ShellTestState{};
        setBrowserMessageHook([this](UINT m, WPARAM w, const QString& t) {
            sent.push_back({m, w, t});
        });
    }
    void TearDown() override
    {
        // The hooks hold `this` and references to locals of the finished test, so they must be
        // gone before the fixture is.
        setBrowserOpenedHook({});
        setBrowserMessageHook({});
        MainWindowFixture::TearDown();
    }
    // Answers the browser once it is open: picks `folder` (or nothing), then OK or cancel.
    void answer(const QString& folder, bool ok)
    {
        // Captures by copy: answer() returns before the browser opens, when its parameters no
        // longer exist.
        setBrowserOpenedHook([=, this](QDialog* dialog, HWND, const BROWSEINFO& info) {
            flags = info.ulFlags;
            // With the dialog as context, the timer is dropped if the dialog dies before it fires.
            QTimer::singleShot(0, dialog, [=] {
                auto* view = dialog->findChild<QTreeView*>(QStringLiteral("folders"));
                auto* model = qobject_cast<QFileSystemModel*>(view->model());
                // An empty folder leaves standing whatever the browser selected by itself.
                if (!folder.isEmpty())
                    view->setCurrentIndex(model->index(folder));
                auto* buttons = dialog->findChild<QDialogButtonBox*>();
                buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
            });
        });
    }
    std::vector<Sent> sent;
    // Written only through answer(); a test that sets its own opened hook leaves it at 0.
    UINT flags = 0;
};

TEST_F(BrowseDialogTest, OptionsMapToBrowseFlags)
{
    TBrowseDialog dialog;
    EXPECT_EQ(dialog.Options, Opt(biReturnOnlyFSDirs));
    EXPECT_EQ(TBrowseDialog::BrowseFlags(0), 0u);
    // All six options at once: four give the low bits 0x000F and two give 0x3000, together 0x300F.
    EXPECT_EQ(TBrowseDialog::BrowseFlags(0x3F), 0x300Fu);
    EXPECT_EQ(TBrowseDialog::BrowseFlags(dialog.Options), 0x0001u);
    // 0x0004 for the status text plus 0x2000 for printers.
    EXPECT_EQ(TBrowseDialog::BrowseFlags(Opt(biStatusText) | Opt(biBrowseForPrinter)), 0x2004u);
    answer(QString(), false);
    dialog.Options = Opt(biStatusText) | Opt(biDontGoBelowDomain);
    dialog.Execute();
    // 0x0004 | 0x0002. The comparison is exact, so Execute may not add flags of its own.
    EXPECT_EQ(flags, 0x0006u) << "what the browser was given";
}

TEST_F(BrowseDialogTest, DirectoryIsPreselectedWithoutItsTrailingDelimiter)
{
    struct Case
    {
        QString directory, selected;
    };
    const QString music = songs.path() + QStringLiteral("/music");
    QDir().mkpath(music);
    // One trailing delimiter goes, but "/" stays whole, since stripping it would leave no
    // directory at all.
    const Case cases[] = {{music + "/", music}, {music, music}, {"/", "/"}, {QString(), QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory.toStdString());
        sent.clear();
        TBrowseDialog dialog;
        dialog.Directory = c.directory;
        QStringList initialized;
        // The path comes in by value of the selection, while the text and the OK state are the
        // handler's to change; the state must arrive as obsNoChange so that a handler that ignores
        // it alters nothing.
        dialog.OnInitialized = [&](QObject* sender, HWND, const QString& path, QString&,
                                   TOKButtonState& ok) {
            EXPECT_EQ(sender, &dialog);
            EXPECT_EQ(ok, obsNoChange);
            initialized << path;
        };
        answer(QString(), false);
        EXPECT_FALSE(dialog.Execute());
        EXPECT_EQ(initialized, QStringList{c.selected}) << "called also without a directory";
        // Picks out the selection messages, as the log may hold others sent while the browser
        // starts.
        std::vector<Sent> selections;
        for (const Sent& s : sent)
            if (s.msg == BFFM_SETSELECTIONA)
                selections.push_back(s);
        // Without a directory no selection is sent. Otherwise there is exactly one, with wParam 1,
        // which marks the value as a path and not an item list.
        if (c.directory.isEmpty())
            EXPECT_TRUE(selections.empty());
        else
            EXPECT_EQ(selections, (std::vector<Sent>{{BFFM_SETSELECTIONA, 1, c.selected}}));
    }
}

TEST_F(BrowseDialogTest, StatusTextAndOkButtonFollowTheHandlers)
{
    const QString a = songs.path() + QStringLiteral("/a"), b = songs.path() + QStringLiteral("/b");
    QDir().mkpath(a);
    QDir().mkpath(b);
    TBrowseDialog dialog;
    dialog.Options = Opt(biReturnOnlyFSDirs) | Opt(biStatusText);
    QStringList paths;
    int calls = 0;
    dialog.OnSelectionChanged = [&](QObject*, HWND, const QString& path, QString& text,
                                    TOKButtonState& ok) {
        paths << path;
        // Only the first call sets anything. The second leaves both arguments alone, which shows
        // that neither the text nor the OK state carries over from one call to the next.
        if (++calls == 1) {
            text = QStringLiteral("ここには曲がありません");
            ok = obsDisable;
        }
    };
    setBrowserOpenedHook([&](QDialog* d, HWND, const BROWSEINFO&) {
        QTimer::singleShot(0, d, [=] {
            auto* view = d->findChild<QTreeView*>(QStringLiteral("folders"));
            auto* model = qobject_cast<QFileSystemModel*>(view->model());
            // Two changes of the current entry in a row: each must reach the handler once, in this
            // order.
            view->setCurrentIndex(model->index(a));
            view->setCurrentIndex(model->index(b));
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
    });
    sent.clear();
    dialog.Execute();
    // Exactly two paths: the initialization does not go through OnSelectionChanged.
    EXPECT_EQ(paths, (QStringList{a, b}));
    std::vector<Sent> afterSelections;
    bool seenSelection = false;
    for (const Sent& s : sent) {
        // Turns true at the first status text, which is the one from the initialization, and stays
        // true. Earlier messages are dropped, but everything after it is kept, so an unexpected OK
        // message would show up in the comparison.
        seenSelection = seenSelection || s.msg == BFFM_SETSTATUSTEXTA;
        if (seenSelection)
            afterSelections.push_back(s);
    }
    // Initialized: status cleared, no OK change. First selection: its text, OK disabled.
    // Second: the text cleared again and the OK button left as it is.
    EXPECT_EQ(afterSelections,
              (std::vector<Sent>{{BFFM_SETSTATUSTEXTA, 0, QString()},
                                 {BFFM_SETSTATUSTEXTA, 0, QStringLiteral("ここには曲がありません")},
                                 {BFFM_ENABLEOK, 0, QStringLiteral("0")},
                                 {BFFM_SETSTATUSTEXTA, 0, QString()}}));
}

TEST_F(BrowseDialogTest, CancelChangesNothingAndAMissingRootIsNoError)
{
    window->IsDir->setChecked(true);
    window->DirName->setText(QStringLiteral("/kept"));
    // The browser still has to open and be cancelled normally: no message box, and the typed
    // folder stays.
    window->BrowseDialog->Root = songs.path() + QStringLiteral("/no/such/root");
    answer(QString(), false);
    window->TakeDir->click();
    EXPECT_EQ(window->DirName->text(), QStringLiteral("/kept"));
    EXPECT_TRUE(window->BrowseDialog->DisplayName().isEmpty());
    EXPECT_TRUE(boxes().empty());
    // Whatever was allocated for the browse must be given back on the cancel path too.
    EXPECT_EQ(shellTestState().liveBlocks, 0);
    EXPECT_EQ(shellTestState().liveInterfaces, 0);
}

// The browse button opens the picker on the folder of the songs (or the home folder) with it
// chosen; OK takes only a folder that is chosen, never the entry the focus landed on.
TEST_F(BrowseDialogTest, PickerOpensOnTheCurrentFolderAndOkNeedsAChoice)
{
    const QString music = songs.path() + QStringLiteral("/音楽/曲");
    QDir().mkpath(music);
    struct Case
    {
        QString typed, selected;
    };
    const Case cases[] = {
        {music, music},
        {music + QLatin1Char('/'), music},
        {QString(), QDir::homePath()},
        {songs.path() + QStringLiteral("/missing"), QDir::homePath()},
        {songs.path() + QStringLiteral("/file.mid"), QDir::homePath()},
    };
    // Makes the last case a path that exists but is no folder; like a missing one it falls back to
    // the home folder.
    touch(QStringLiteral("file.mid"));
    window->IsDir->setChecked(true);
    window->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        window->DirName->setText(c.typed);
        QString selected;
        // Each flag starts at the value its check rejects, so a timer that never ran cannot pass
        // for success.
        bool expanded = false, okEnabled = false, okAfterClearing = true;
        setBrowserOpenedHook([&](QDialog* d, HWND, const BROWSEINFO&) {
            // `d` is a parameter of the outer lambda and is gone when the timer fires, so it is
            // copied. The rest may be referenced, because the click below does not return until
            // the browser closes.
            QTimer::singleShot(0, d, [&, d] {
                auto* view = d->findChild<QTreeView*>(QStringLiteral("folders"));
                auto* model = qobject_cast<QFileSystemModel*>(view->model());
                const QModelIndexList rows = view->selectionModel()->selectedRows();
                selected = rows.isEmpty() ? QString() : model->filePath(rows.first());
                // A selected row is visible only if its parent is expanded. "/" has no parent,
                // which is why the check below exempts it.
                expanded = !rows.isEmpty() && view->isExpanded(rows.first().parent());
                QPushButton* ok = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
                okEnabled = ok->isEnabled();
                // Clears the selection but not the view's current index, so OK has to go by the
                // selection.
                view->clearSelection();
                view->setFocus(); // the focus lands on an entry without choosing it
                okAfterClearing = ok->isEnabled();
                ok->click(); // disabled: nothing happens
                // The disabled OK leaves the dialog open, so it is closed here to end the loop.
                d->reject();
            });
        });
        window->TakeDir->click();
        EXPECT_EQ(selected, c.selected);
        EXPECT_TRUE(expanded || c.selected == QLatin1String("/"));
        EXPECT_TRUE(okEnabled);
        EXPECT_FALSE(okAfterClearing);
        // Holds also where the home folder was preselected: a preselection alone never replaces
        // what was typed.
        EXPECT_EQ(window->DirName->text(), c.typed) << "nothing was chosen";
    }
}

TEST_F(BrowseDialogTest, ChosenFolderGoesIntoTheFolderName)
{
    const QString chosen = songs.path() + QStringLiteral("/曲/クラシック");
    QDir().mkpath(chosen);
    window->IsDir->setChecked(true);
    window->show();
    bool disabledMeanwhile = false;
    int hooksMeanwhile = 0;
    setBrowserOpenedHook([&](QDialog* d, HWND, const BROWSEINFO&) {
        // Sampled while the browser is open; after the click below the window must be enabled
        // again and the hook count back from 1 to 0.
        disabledMeanwhile = !window->isEnabled();
        hooksMeanwhile = TestApp::get().app().MainWindowHookCount();
        QTimer::singleShot(0, d, [=] {
            auto* view = d->findChild<QTreeView*>(QStringLiteral("folders"));
            view->setCurrentIndex(qobject_cast<QFileSystemModel*>(view->model())->index(chosen));
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
    });
    window->TakeDir->click();
    EXPECT_EQ(window->DirName->text(), chosen);
    // The display name is only the last part of the path, not the whole of it.
    EXPECT_EQ(window->BrowseDialog->DisplayName(), QStringLiteral("クラシック"));
    EXPECT_TRUE(disabledMeanwhile) << "the other windows are disabled during the browse";
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(hooksMeanwhile, 1);
    EXPECT_EQ(TestApp::get().app().MainWindowHookCount(), 0);
    EXPECT_EQ(shellTestState().liveBlocks, 0);
    EXPECT_EQ(shellTestState().liveInterfaces, 0);
}

TEST_F(BrowseDialogTest, FailuresReportAndGiveBackWhatTheyTook)
{
    struct Case
    {
        const char* what;
        ShellTestState state;
        bool withRoot;
        QString message; // empty: no exception, Execute returns false
    };
    // The third number picks the allocation that fails, counted from 0, and -1 lets all succeed.
    // With a root, number 0 is the root's block and number 2 the display-name buffer; without one,
    // the buffer itself is number 0.
    const Case cases[] = {
        {"no allocator", {true, false, -1, 0, 0}, true, QString()},
        {"no desktop folder",
         {false, true, -1, 0, 0},
         true,
         QStringLiteral("TBrowseDialog: SHGetDesktopFolder Failed.")},
        {"no block for the root",
         {false, false, 0, 0, 0},
         true,
         QStringLiteral("TBrowseDialog: ppmem.Alloc Failed.")},
        {"no display-name buffer",
         {false, false, 2, 0, 0},
         true,
         QStringLiteral("TBrowseDialog: ppmem.Alloc Failed.")},
        {"no display-name buffer, no root",
         {false, false, 0, 0, 0},
         false,
         QStringLiteral("TBrowseDialog: ppmem.Alloc Failed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the dialog is built. The live counts start at 0, so anything left over after
        // Execute was taken and not returned.
        shellTestState() = c.state;
        TBrowseDialog dialog;
        dialog.Directory = QStringLiteral("/before");
        if (c.withRoot)
            dialog.Root = songs.path();
        bool opened = false;
        // Rejects at once, so that a browser opened against expectation fails the check below
        // instead of blocking the test.
        setBrowserOpenedHook([&](QDialog* d, HWND, const BROWSEINFO&) {
            opened = true;
            QTimer::singleShot(0, d, &QDialog::reject);
        });
        QString message;
        bool result = false;
        // Separates the two ways to fail: an exception fills the message and leaves the result
        // false, while a quiet failure leaves the message empty.
        try {
            result = dialog.Execute();
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(result);
        EXPECT_FALSE(opened) << "no browser";
        EXPECT_EQ(dialog.Directory, QStringLiteral("/before"));
        EXPECT_EQ(shellTestState().liveBlocks, 0);
        EXPECT_EQ(shellTestState().liveInterfaces, 0);
    }
}

TEST_F(BrowseDialogTest, SongsKeepChainingWhileTheBrowserIsOpen)
{
    const QString a = touch(QStringLiteral("a.mid"));
    setList({a});
    window->Button2->click();
    int opensSeen = 0;
    setBrowserOpenedHook([&](QDialog* d, HWND, const BROWSEINFO&) {
        // The song is ended only after it has had kMinimumPlayMs of play, counted from the
        // browser's opening.
        QTimer::singleShot(TMediaPlayer::kMinimumPlayMs, d, [&, d] {
            const int before = script.opens;
            script.endSong();
            // Waits inside the browser's loop, where the next open has to happen. The limit turns
            // a broken chain into a count of 0 and not a hang.
            TestApp::waitFor([&] { return script.opens > before; }, 10000);
            opensSeen = script.opens - before;
            d->reject();
        });
    });
    window->IsDir->setChecked(true); // the browse button works in folder mode
    // This folder holds a.mid as well, so folder mode has a song to continue with.
    window->DirName->setText(songs.path());
    window->TakeDir->click();
    EXPECT_EQ(opensSeen, 1) << "the next song started inside the browser's loop";
    EXPECT_TRUE(boxes().empty());
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
