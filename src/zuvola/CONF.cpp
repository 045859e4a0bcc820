// The main window's start-up, closing and small commands.
#include "CONF.h"

#include "ABOUT.h"
#include "Application.h"
#include "Exception.h"
#include "ExtractIcon.h"
#include "Random.h"
#include "SongFile.h"
#include "SynthEngine.h"
#include "SynthSettings.h"
#include "WinHelp.h"
#include "WindowStyle.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QMouseEvent>
#include <QStyle>
#include <cstdio>

static void initResources()
{
    Q_INIT_RESOURCE(zuvola);
}

TZUVOLAMAIN::TZUVOLAMAIN(QWidget* parent) : QMainWindow(parent)
{
    initResources();
    setupUi(this);
    Player = new TMediaPlayer(this);
    Player->setObjectName(QStringLiteral("Player"));
    OpenDialog = new TOpenDialog(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    // Every kind of song file is offered under the one description.
    QStringList others = songFilePatterns();
    others.removeAll(QStringLiteral("*.mid"));
    OpenDialog->AllowMultiSelect = true;
    OpenDialog->Filter =
        QCoreApplication::translate("TZUVOLAMAIN", "標準MIDIファイル(*.mid)|*.mid") +
        QLatin1Char(';') + others.join(QLatin1Char(';'));
    BrowseDialog = new TBrowseDialog(this);
    BrowseDialog->setObjectName(QStringLiteral("BrowseDialog"));
    BrowseDialog->Caption = QCoreApplication::translate(
        "TZUVOLAMAIN", "mid ファイルのあるディレクトリを指定してください");
    // Files dropped anywhere on the window reach the window, even over an edit box.
    setAcceptDrops(true);
    for (QWidget* child : findChildren<QWidget*>())
        child->setAcceptDrops(false);
    const QFont font = WindowFont();
    setFont(font);
    for (QGroupBox* group : {GroupBox1, GroupBox2})
        StyleGroupBox(group);
    PopupMenu1->setFont(font);
    PopupMenu2->setFont(font);
    // A translation may word 参照 longer than its place: the button grows to the left and the
    // folder's box gives way, so that its right edge stays.
    const int wanted = TakeDir->fontMetrics().size(Qt::TextShowMnemonic, TakeDir->text()).width() +
                       TakeDir->style()->pixelMetric(QStyle::PM_ButtonMargin) +
                       2 * TakeDir->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    if (const int more = wanted - TakeDir->width(); more > 0) {
        TakeDir->setGeometry(TakeDir->geometry().adjusted(-more, 0, 0, 0));
        DirName->resize(DirName->width() - more, DirName->height());
    }
    // Fixed size, with minimize and maximize boxes.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    FixSizeKeepingMaximize(this, sizeHint());
    move(80, 268); // the designed place: the defaults of the stored one
    setWindowIcon(ExtractIcon(0));
    createTaskBar();
    connectHandlers();
    if (Application* app = Application::instance())
        app->KeepKeyboard(this); // a freshly started window takes the keyboard
    Application::Guard(this, [this] { FormCreate(this); });
}

TZUVOLAMAIN::~TZUVOLAMAIN()
{
    // The song's field loses the keyboard as the window goes, after this part of it has gone:
    // its leaving must reach no handler then.
    BGM->lineEdit()->disconnect(this);
}

void TZUVOLAMAIN::connectHandlers()
{
    using A = Application;
    A::Connect(Button1, &QPushButton::clicked, this, &TZUVOLAMAIN::Button1Click);
    A::Connect(Button2, &QPushButton::clicked, this, &TZUVOLAMAIN::Button2Click);
    A::Connect(BGM->lineEdit(), &QLineEdit::textEdited, this, &TZUVOLAMAIN::BGMChange);
    A::Connect(BGM, &QComboBox::textActivated, this, &TZUVOLAMAIN::BGMChange);
    A::Connect(BGM->lineEdit(), &QLineEdit::editingFinished, this, &TZUVOLAMAIN::BGMExit);
    ListBox->viewport()->installEventFilter(this);
    A::Connect(IsDir, &QCheckBox::toggled, this, &TZUVOLAMAIN::IsDirClick);
    // A setting that could not be stored is told when it happens, not only at the end.
    connect(&SynthEngine::instance(), &SynthEngine::volumeNotSaved, this, [] {
        if (Application* app = Application::instance())
            app->ShowNotice(ExceptionBoxText(SynthSettings::kNotSaved));
    });
    // Repeat keeps the one song: a song with a loop loops until stopped.
    connect(RPCHK, &QCheckBox::toggled, this,
            [](bool on) { SynthEngine::instance().setLoopUntilStopped(on); });
    // The song that follows is made ready while one plays: it is looked for again whenever
    // what the next pick draws from changes.
    // The timer is the connections' receiver: the list's items go after it as the window goes.
    m_nextSongChanged.setSingleShot(true);
    m_nextSongChanged.setInterval(0);
    connect(&m_nextSongChanged, &QTimer::timeout, this, [this] {
        if (FPlaying)
            ReadAheadNextSong();
    });
    const auto later = [this] {
        if (FPlaying)
            m_nextSongChanged.start();
    };
    connect(RPCHK, &QCheckBox::toggled, &m_nextSongChanged, later);
    connect(ListBox->model(), &QAbstractItemModel::rowsInserted, &m_nextSongChanged, later);
    connect(ListBox->model(), &QAbstractItemModel::rowsRemoved, &m_nextSongChanged, later);
    connect(ListBox->model(), &QAbstractItemModel::modelReset, &m_nextSongChanged, later);
    // A SoundFont that went away is the sound's news, not a song's failure: said once, and
    // the music goes on with the system's.
    connect(&SynthEngine::instance(), &SynthEngine::soundFontGone, this,
            [](const QString& message) {
                Application::instance()->ShowNotice(ExceptionBoxText(message));
            });
    A::Connect(ADDBTN, &QPushButton::clicked, this, &TZUVOLAMAIN::ADDBTNClick);
    A::Connect(TakeDir, &QPushButton::clicked, this, &TZUVOLAMAIN::TakeDirClick);
    A::Connect(DELBTN, &QPushButton::clicked, this, &TZUVOLAMAIN::DELBTNClick);
    A::Connect(KS1, &QAction::triggered, this, &TZUVOLAMAIN::KS1Click);
    A::Connect(KS2, &QAction::triggered, this, &TZUVOLAMAIN::KS1Click);
    connect(ListBox, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_programListChanges == 0)
            Application::Guard(this, [this] { ListBoxClick(ListBox); });
    });
    connect(ListBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu2->popup(ListBox->mapToGlobal(at)); });
    A::Connect(PopupMenu1, &QMenu::aboutToShow, this, &TZUVOLAMAIN::PopupMenu1Popup);
    A::Connect(KP1, &QAction::triggered, this, &TZUVOLAMAIN::KP1Click);
    A::Connect(N5, &QAction::triggered, this, &TZUVOLAMAIN::Button2Click);
    A::Connect(N6, &QAction::triggered, this, &TZUVOLAMAIN::Button1Click);
    A::Connect(N7, &QAction::triggered, this, &TZUVOLAMAIN::N7Click);
    A::Connect(N8, &QAction::triggered, this, &TZUVOLAMAIN::N8Click);
    A::Connect(Exit1, &QAction::triggered, this, &TZUVOLAMAIN::Exit1Click);
    A::Connect(Exit2, &QAction::triggered, this, &TZUVOLAMAIN::Exit1Click);
    A::Connect(KZUVOLA1, &QAction::triggered, this, &TZUVOLAMAIN::KZUVOLA1Click);
    A::Connect(About1, &QAction::triggered, this, &TZUVOLAMAIN::KZUVOLA1Click);
    A::Connect(Contents1, &QAction::triggered, this, &TZUVOLAMAIN::Contents1Click);
    A::Connect(K1, &QAction::triggered, this, &TZUVOLAMAIN::K1Click);
    A::Connect(KF1, &QMenu::aboutToShow, this, &TZUVOLAMAIN::KF1Popup);
    A::Connect(KL1, &QAction::triggered, this, &TZUVOLAMAIN::KL1Click);
    A::Connect(KO1, &QAction::triggered, this, &TZUVOLAMAIN::KO1Click);
    // Ending the session closes the window the way the user would, so the settings are saved;
    // nobody is there to answer a question, so a failed save does not hold up the end.
    if (Application* app = Application::instance())
        connect(app, &Application::sessionEnding, this, [this] {
            if (Application::instance()->MainForm() != this)
                return;
            m_sessionEnding = true;
            if (m_closing)
                Application::instance()->Terminate(1); // leaves the question that is open
            else
                close();
        });
}

bool TZUVOLAMAIN::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListBox->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        Application::Guard(this, [this] { ListBoxDblClick(ListBox); });
    return QMainWindow::eventFilter(watched, event);
}

void TZUVOLAMAIN::FormCreate(QObject*)
{
    FPendingSong.clear();
    Randomize();
    FPlayIcon1 = ExtractIcon(1);
    FPlayIcon2 = ExtractIcon(2);
    FStopIcon = ExtractIcon(3);
    LoadSettings();
    IsDirClick(this);
    if (AutoRun->isChecked())
        Button2Click(this);
    StartHidden();
}

void TZUVOLAMAIN::FormClose(QObject*)
{
    if (SoundDialog)
        SoundDialog->StoreLoops(); // what the user set just before closing is kept
    FPlayIcon1 = QIcon();
    FPlayIcon2 = QIcon();
    FStopIcon = QIcon();
    SaveSettings();
}

void TZUVOLAMAIN::closeEvent(QCloseEvent* event)
{
    m_closing = true;
    m_notifiedWhileClosing = false;
    QString failure;
    try {
        FormClose(this);
    } catch (const Exception& e) {
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QCoreApplication::translate("TZUVOLAMAIN", "原因不明のエラー");
    }
    if (!failure.isEmpty() && !EndWithoutSaving(failure)) {
        // The program goes on as before, so that nothing is lost and closing can be tried
        // again.
        event->ignore();
        FPlayIcon1 = ExtractIcon(1);
        FPlayIcon2 = ExtractIcon(2);
        FStopIcon = ExtractIcon(3);
        m_closing = false;
        if (m_notifiedWhileClosing)
            Application::Guard(this, [this] { Button2Click(Player); });
        return;
    }
    event->accept();
    if (Application* app = Application::instance(); app && app->MainForm() == this)
        app->Terminate(failure.isEmpty() ? 0 : 1);
}

bool TZUVOLAMAIN::EndWithoutSaving(const QString& failure)
{
    Application* app = Application::instance();
    if (!app || m_sessionEnding) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(app ? app->Title() : windowTitle()),
                     failure.toLocal8Bit().constData());
        return true;
    }
    const int answer = app->MessageBox(
        ExceptionBoxText(failure) +
            QCoreApplication::translate("TZUVOLAMAIN", "\n\n設定を保存しないで終了しますか？"),
        app->Title(), MB_YESNO | MB_ICONSTOP);
    return answer == IDYES || m_sessionEnding;
}

void TZUVOLAMAIN::showEvent(QShowEvent* event)
{
    if (!m_shown) {
        m_shown = true;
        placeAtFirstShow();
    }
    QMainWindow::showEvent(event);
}

void TZUVOLAMAIN::Exit1Click(QObject*)
{
    close();
}

void TZUVOLAMAIN::KZUVOLA1Click(QObject*)
{
    if (ABOUTBOX)
        ABOUTBOX->ShowModal();
}

void TZUVOLAMAIN::Contents1Click(QObject*)
{
    Application::instance()->HelpCommand(HELP_FINDER, 0);
}

void TZUVOLAMAIN::K1Click(QObject*)
{
    Application::instance()->HelpCommand(HELP_HELPONHELP, 0);
}
