// Every window, menu and dialog in the language the locale chooses: no Japanese anywhere under
// an English one, the program's own texts under Japanese and C; and no text cut by its box.
// Run once per locale: the language is chosen when the program starts. The first argument
// names the language expected, the program's own (ja) when there is none.
#include "ABOUT.h"
#include "BrowsDlg.h"
#include "MainWindowFixture.h"
#include "SoundDlg.h"
#include "SynthEngine.h"
#include "TOpenDialog.h"
#include "WinHelp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>

namespace {

QString s_language;

struct Texts
{
    QStringList shown;
    QStringList cut; // texts wider than their box
};

void addAction(Texts& texts, const QAction* action)
{
    texts.shown << action->text() << action->toolTip();
    if (action->menu())
        for (const QAction* item : action->menu()->actions())
            addAction(texts, item);
}

// What a user reads in a window: its title, its labels, buttons, group boxes, lists of choices
// and menus, with their tips.
Texts textsOf(const QWidget* window, bool checkWidths = true)
{
    Texts texts;
    texts.shown << window->windowTitle();
    QList<const QWidget*> widgets{window};
    for (const QWidget* child : window->findChildren<QWidget*>())
        widgets << child;
    for (const QWidget* w : widgets) {
        texts.shown << w->toolTip();
        for (const QAction* action : w->actions())
            addAction(texts, action);
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(w))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            text = button->text();
        else if (const auto* group = qobject_cast<const QGroupBox*>(w))
            texts.shown << group->title();
        else if (const auto* box = qobject_cast<const QComboBox*>(w))
            for (int i = 0; i < box->count(); ++i)
                texts.shown << box->itemText(i);
        if (text.isEmpty())
            continue;
        texts.shown << text;
        if (!checkWidths || !w->isVisible())
            continue;
        // Wider than its box, or running over the edge of the box's parent. A button's size
        // hint is never below the style's least width, and a label's counts its blanks: their
        // text (and a button's margins) is what counts.
        const QWidget* parent = w->isWindow() ? nullptr : w->parentWidget();
        int needed = w->sizeHint().width();
        if (qobject_cast<const QLabel*>(w))
            needed = w->fontMetrics().size(Qt::TextShowMnemonic, text.trimmed()).width();
        else if (qobject_cast<const QPushButton*>(w))
            needed = w->fontMetrics().size(Qt::TextShowMnemonic, text).width() +
                     w->style()->pixelMetric(QStyle::PM_ButtonMargin) +
                     2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        if (needed > w->width() || (parent && !parent->rect().contains(w->geometry())))
            texts.cut << QStringLiteral("%1 (%2 wide in %3 at %4 of %5)")
                             .arg(text)
                             .arg(needed)
                             .arg(w->width())
                             .arg(w->x())
                             .arg(parent ? parent->width() : 0);
    }
    texts.shown.removeAll(QString());
    return texts;
}

// Runs fn on the modal window the next statement opens, then lets it be closed.
void onNextModal(std::function<void(QWidget*)> fn)
{
    QTimer::singleShot(50, qApp, [fn] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        fn(modal);
    });
}

class TextsTest : public MainWindowFixture
{
public:
    using MainWindowFixture::boxes;
    using MainWindowFixture::recreate;
    using MainWindowFixture::setList;
    using MainWindowFixture::songs;
    using MainWindowFixture::touch;

protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The sound plays into a file, not on the machine's sound card.
        recreate("[HKEY_CURRENT_USER\\Software\\ZuvolaPlatform\\Synth]\n"
                 "\"AudioDriver\"=\"file\"\n\"AudioFile\"=\"" +
                 songs.path().toUtf8() + "/out.wav\"\n\n");
        SynthEngine::instance().reload();
        ABOUTBOX = new TABOUTBOX;
    }
    void TearDown() override
    {
        delete ABOUTBOX;
        ABOUTBOX = nullptr;
        TOpenDialog::setOpenedHook({});
        setBrowserOpenedHook({});
        MainWindowFixture::TearDown();
    }
};

struct Surface
{
    const char* name;
    std::function<Texts(TextsTest&, TZUVOLAMAIN*)> open;
    const char* japanese; // one of the texts it shows today
    const char* english;
};

const Surface kSurfaces[] = {
    {"main window, its menus and the tray menu",
     [](TextsTest&, TZUVOLAMAIN* w) {
         w->show();
         Texts texts = textsOf(w);
         for (const QMenu* menu : {w->PopupMenu1, w->PopupMenu2})
             for (const QAction* item : menu->actions())
                 addAction(texts, item);
         return texts;
     },
     "別の曲を再生する", "Play Another Song"},
    {"tray tip of a stopped song",
     [](TextsTest& t, TZUVOLAMAIN* w) {
         t.setList({t.touch(QStringLiteral("a.mid"))});
         w->Button2->click();
         w->Button1->click();
         return Texts{{w->TaskBar->Tips()}, {}};
     },
     "(停止中)", " (stopped)"},
    {"sound settings",
     [](TextsTest&, TZUVOLAMAIN* w) {
         w->show();
         w->KO1->trigger();
         Texts texts = textsOf(w->SoundDialog);
         w->SoundDialog->CloseBtn->click();
         return texts;
     },
     "ループの回数(&L)", "&Loop count"},
    {"a SoundFont chosen while another loads",
     [](TextsTest& t, TZUVOLAMAIN* w) {
         w->KO1->trigger();
         TSoundDlg* dialog = w->SoundDialog;
         // The box is disabled while a SoundFont loads; the second choice is sent all the same,
         // as it could arrive from the engine's other callers.
         for (const char* file :
              {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3"}) {
             const int index = dialog->SoundFontBox->findData(QByteArray(file));
             EXPECT_GE(index, 0) << file;
             dialog->SoundFontBox->setCurrentIndex(index);
             emit dialog->SoundFontBox->activated(index);
         }
         EXPECT_TRUE(TestApp::waitFor([&] { return dialog->SoundFontBox->isEnabled(); }, 30000));
         dialog->CloseBtn->click();
         Texts texts;
         for (const ShownBox& box : t.boxes())
             texts.shown << box.text << box.caption;
         return texts;
     },
     "読み込んでいるところです", "still loading"},
    {"about box",
     [](TextsTest&, TZUVOLAMAIN* w) {
         Texts texts;
         onNextModal([&](QWidget* box) {
             texts = textsOf(box);
             ABOUTBOX->Button1->click();
         });
         w->KZUVOLA1->trigger();
         return texts;
     },
     "連絡先/最新版入手先", "Contact / Latest Version"},
    {"folder picker",
     [](TextsTest&, TZUVOLAMAIN* w) {
         Texts texts;
         setBrowserOpenedHook([&](QDialog* dialog, HWND, const BROWSEINFO&) {
             QTimer::singleShot(0, dialog, [&texts, dialog] {
                 texts = textsOf(dialog);
                 dialog->reject();
             });
         });
         w->IsDir->setChecked(true);
         w->TakeDir->click();
         return texts;
     },
     "キャンセル", "Cancel"},
    {"open dialog, Qt's own",
     [](TextsTest&, TZUVOLAMAIN* w) {
         Texts texts;
         TOpenDialog::setOpenedHook([&](QFileDialog* dialog) {
             QTimer::singleShot(0, dialog, [&texts, dialog] {
                 // Qt lays it out; only its words are the program's concern.
                 texts = textsOf(dialog, false);
                 dialog->reject();
             });
         });
         w->ADDBTN->click();
         return texts;
     },
     // The description as written, naming every kind of song file the dialog offers.
     "標準MIDIファイル(*.mid *.midi *.rmi *.xmi", "Standard MIDI files (*.mid *.midi *.rmi *.xmi"},
    {"help and help on help",
     [](TextsTest&, TZUVOLAMAIN* w) {
         Application& app = TestApp::get().app();
         app.HelpFile =
             Application::FindBesideExecutable(QStringLiteral("share/zuvola/Zuvola.hlp"));
         w->Contents1->trigger();
         Texts texts{{HelpWindow()->windowTitle(), HelpWindow()->toPlainText()}, {}};
         w->K1->trigger();
         texts.shown << HelpWindow()->windowTitle() << HelpWindow()->toPlainText();
         HelpWindow()->close();
         return texts;
     },
     "Zuvola のヘルプ", "Zuvola Help"},
    {"messages: a file refused, no song to play, a missing help file",
     [](TextsTest& t, TZUVOLAMAIN* w) {
         QMimeData data;
         data.setUrls({QUrl::fromLocalFile(QStringLiteral("/music/notes.txt"))});
         QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                               Qt::NoModifier);
         QApplication::sendEvent(w, &enter);
         QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(w, &drop);
         TestApp::processFor(0);
         w->IsDir->setChecked(true);
         w->DirName->setText(t.songs.path());
         w->Button2->click();
         TestApp::get().app().HelpFile = t.songs.path() + QStringLiteral("/none.hlp");
         w->Contents1->trigger();
         Texts texts;
         for (const ShownBox& box : t.boxes())
             texts.shown << box.text << box.caption;
         return texts;
     },
     "MIDファイルではありません", "is not a MIDI file"},
    {"a damaged settings file",
     [](TextsTest& t, TZUVOLAMAIN*) {
         t.recreate("\"Stray\"=\"value\"\n");
         TestApp::processFor(50);
         Texts texts;
         for (const ShownBox& box : t.boxes())
             texts.shown << box.text << box.caption;
         return texts;
     },
     "が壊れていたため", "is damaged"},
    {"settings that cannot be saved",
     [](TextsTest& t, TZUVOLAMAIN* w) {
         // A file where the store's folder should be: the key, the store and the system's
         // error each add their words to the question.
         const QString folder = RegistryStore::defaultPath().section(QLatin1Char('/'), 0, -2);
         QDir(folder).removeRecursively();
         QFile blocker(folder);
         EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
         w->show();
         TestApp::get().yesNoAnswer = IDNO;
         EXPECT_FALSE(w->close());
         QFile::remove(folder);
         Texts texts;
         for (const ShownBox& box : t.boxes())
             texts.shown << box.text << box.caption;
         return texts;
     },
     "の設定に失敗しました", "(A part of the path is not a folder)\n\nQuit without saving"},
    {"a question's buttons",
     [](TextsTest&, TZUVOLAMAIN*) {
         Application& app = TestApp::get().app();
         app.setMessageBoxHook({});
         Texts texts;
         onNextModal([&](QWidget* box) {
             for (const QAbstractButton* b : static_cast<QMessageBox*>(box)->buttons())
                 texts.shown << b->text();
             static_cast<QMessageBox*>(box)->button(QMessageBox::No)->click();
         });
         app.MessageBox(QStringLiteral("?"), app.Title(), MB_YESNO);
         TestApp::get().recordBoxes();
         return texts;
     },
     "いいえ(&N)", "&No"},
};

TEST_F(TextsTest, EveryTextInTheChosenLanguageAndNoneCut)
{
    static const QRegularExpression japanese(
        QStringLiteral("[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}]"));
    const bool english = s_language == QLatin1String("en");
    for (const Surface& s : kSurfaces) {
        SCOPED_TRACE(s.name);
        recreate("[HKEY_CURRENT_USER\\Software\\ZuvolaPlatform\\Synth]\n"
                 "\"AudioDriver\"=\"file\"\n\"AudioFile\"=\"" +
                 songs.path().toUtf8() + "/out.wav\"\n\n");
        boxes().clear();
        const Texts texts = s.open(*this, window.get());
        ASSERT_FALSE(texts.shown.isEmpty());
        const QString all = texts.shown.join(QLatin1Char('\n'));
        const QString anchor = QString::fromUtf8(english ? s.english : s.japanese);
        EXPECT_TRUE(all.contains(anchor)) << anchor.toStdString() << " not in:\n"
                                          << all.toStdString();
        if (english) {
            for (const QString& text : texts.shown)
                EXPECT_FALSE(text.contains(japanese)) << text.toStdString();
        }
        EXPECT_TRUE(texts.cut.isEmpty()) << texts.cut.join(QLatin1Char('\n')).toStdString();
    }
}

// The help, in the language the program speaks, names what its windows offer as they name
// it: the sound dialog and each of its choices, the menu's start at login; and tells of the
// desktop's media keys and tray and of the languages.
TEST_F(TextsTest, TheHelpNamesWhatTheWindowsOffer)
{
    const bool english = s_language == QLatin1String("en");
    Application& app = TestApp::get().app();
    app.HelpFile = Application::FindBesideExecutable(QStringLiteral("share/zuvola/Zuvola.hlp"));
    window->Contents1->trigger();
    const QString help = HelpWindow()->toPlainText();
    HelpWindow()->close();
    auto plain = [](QString text) {
        static const QRegularExpression accelerator(QStringLiteral("\\(&.\\)|&|(\\.\\.\\.|…)$"));
        return text.remove(accelerator).trimmed();
    };
    window->KO1->trigger();
    TSoundDlg* dialog = window->SoundDialog;
    ASSERT_NE(dialog, nullptr);
    QStringList named = {plain(window->KO1->text()), plain(window->KL1->text())};
    for (const QGroupBox* group : dialog->findChildren<QGroupBox*>())
        named << plain(group->title());
    named << plain(dialog->EvenLoudnessBox->text()) << plain(dialog->BrowseBtn->text());
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        if (label->buddy())
            named << plain(label->text());
    dialog->CloseBtn->click();
    named << QStringLiteral("MPRIS") << QStringLiteral("StatusNotifierItem")
          << QStringLiteral("LANGUAGE=")
          << (english ? QStringLiteral("Japanese") : QStringLiteral("英語"));
    EXPECT_GE(named.size(), 12);
    for (const QString& name : named)
        EXPECT_TRUE(help.contains(name, Qt::CaseInsensitive)) << name.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    s_language = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("ja");
    TestApp::get();
    return RUN_ALL_TESTS();
}
