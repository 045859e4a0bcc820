#include "Application.h"

#include "DesktopNotice.h"
#include "ExtractIcon.h"
#include "Language.h"
#include "MessageLines.h"
#include "RegistryStore.h"
#include "WinHelp.h"
#include "WindowPlace.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

Application* Application::s_instance = nullptr;

namespace {
int s_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(s_signalPipe[1], &byte, 1);
}
} // namespace

Application::Application(int& argc, char** argv) : m_app(std::make_unique<QApplication>(argc, argv))
{
    s_instance = this;
    // Hiding the main window to the tray must never end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    m_title = TitleFor(QCoreApplication::applicationFilePath());
    // The program speaks the desktop's language, Qt's own dialogs and buttons included.
    Language::install(m_app.get());
    // The program's texts name the Windows fonts it was drawn with.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    connect(m_app.get(), &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { endSession(); });
    watchTerminationSignals();
    // A damaged settings file is found in the middle of reading it: tell the user once the
    // loop runs, not from inside the store.
    RegistryStore::setNoticeHandler([this](const QString& message) {
        QMetaObject::invokeMethod(
            this, [this, message] { MessageBox(message, m_title, MB_OK | MB_ICONSTOP); },
            Qt::QueuedConnection);
    });
}

Application::~Application()
{
    // A notice still open at the end has no parent to take it along.
    delete m_notice.data();
    RegistryStore::setNoticeHandler({});
    s_instance = nullptr;
}

void Application::watchTerminationSignals()
{
    // The handler only writes to a pipe; the event loop reads it and does the work.
    if (s_signalPipe[0] < 0 && ::pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (::read(s_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        endSession();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaction(sig, &action, nullptr);
}

QString Application::TitleFor(const QString& executablePath)
{
    const QString name = QFileInfo(executablePath).completeBaseName();
    return name.left(1) + name.mid(1).toLower();
}

QString Application::FindBesideExecutable(const QString& relative)
{
    QDir dir(QCoreApplication::applicationDirPath());
    const QString installed = QDir::cleanPath(dir.filePath(QStringLiteral("../") + relative));
    for (int up = 0; up < 3 && dir.cdUp(); ++up)
        if (QFileInfo::exists(dir.filePath(relative)))
            return QDir::cleanPath(dir.filePath(relative));
    return installed;
}

void Application::endSession()
{
    m_endRequested = true;
    if (!m_mainForm) {
        // Still starting: leave whatever message waits for an answer; the main form closes
        // once it is made (Run).
        QCoreApplication::exit(1);
        return;
    }
    emit sessionEnding();
}

int Application::Run()
{
    // Asked to end before the loop began (a signal during a start-up message, while the main
    // form was still being made): the main form hears of it now.
    if (m_endRequested && !m_terminated)
        emit sessionEnding();
    if (m_terminated)
        return m_exitCode;
    if (ShowMainForm && m_mainForm)
        m_mainForm->show();
    return QCoreApplication::exec();
}

void Application::Terminate(int exitCode)
{
    m_terminated = true;
    m_exitCode = exitCode;
    QCoreApplication::exit(exitCode);
}

int Application::HookMainWindow(MainWindowHook hook)
{
    m_hooks.emplace_back(m_nextHook, std::move(hook));
    return m_nextHook++;
}

void Application::UnhookMainWindow(int id)
{
    std::erase_if(m_hooks, [id](const auto& h) { return h.first == id; });
}

HICON Application::IconHandle()
{
    if (m_icon.Empty())
        m_icon.setPicture(ExtractIcon(0));
    return m_icon.Handle();
}

bool Application::HelpCommand(unsigned command, unsigned long data)
{
    return WinHelp(m_mainForm, HelpFile, command, data);
}

void Application::ProcessMessages()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

namespace {

const Qt::WindowFlags kDialogFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                     Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// A window manager may still minimise a dialog on its own shortcut: it comes straight back.
class StayUnminimised : public QObject
{
public:
    explicit StayUnminimised(QObject* parent) : QObject(parent)
    {
        setObjectName(QStringLiteral("StayUnminimised"));
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange)
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isMinimized())
                QMetaObject::invokeMethod(
                    w, [w] { w->setWindowState(w->windowState() & ~Qt::WindowMinimized); },
                    Qt::QueuedConnection);
        return false;
    }
};

// Some window managers (openbox) give the keyboard to no window when a dialog closes, and
// none to a window that was not asked for by a click: the dialog takes it as it shows, and
// hands it back to the window it belongs to as it closes.
class KeyboardFollows : public QObject
{
public:
    explicit KeyboardFollows(QWidget* dialog, QPointer<QWidget> mainForm)
        : QObject(dialog), m_mainForm(std::move(mainForm))
    {
        setObjectName(QStringLiteral("KeyboardFollows"));
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !w->isWindow())
            return false;
        if (event->type() == QEvent::Show) {
            QMetaObject::invokeMethod(
                w,
                [w] {
                    if (w->isVisible())
                        w->activateWindow();
                },
                Qt::QueuedConnection);
        } else if (event->type() == QEvent::Hide) {
            QPointer<QWidget> back =
                w->parentWidget() ? w->parentWidget()->window() : m_mainForm.data();
            if (back)
                QMetaObject::invokeMethod(
                    back,
                    [back] {
                        // Only when the keyboard went nowhere: another window the user chose
                        // keeps it.
                        if (back && back->isVisible() && !QApplication::activeWindow())
                            back->activateWindow();
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> m_mainForm;
};

} // namespace

void Application::KeepKeyboard(QWidget* window) const
{
    if (!window->findChild<QObject*>(QStringLiteral("KeyboardFollows"), Qt::FindDirectChildrenOnly))
        window->installEventFilter(new KeyboardFollows(window, m_mainForm));
}

void Application::PrepareDialog(QWidget* dialog) const
{
    if (!dialog->findChild<QObject*>(QStringLiteral("StayUnminimised"), Qt::FindDirectChildrenOnly))
        dialog->installEventFilter(new StayUnminimised(dialog));
    KeepKeyboard(dialog);
    if (dialog->windowFlags() != kDialogFlags)
        dialog->setWindowFlags(kDialogFlags);
}

void Application::PrepareModal(QWidget* dialog) const
{
    QWidget* owner = DialogOwner(dialog);
    if (owner && !dialog->parentWidget()) {
        // A parent makes the owner the window it blocks, with the main form; a place the
        // dialog had, it keeps (one it never had would be the screen's corner).
        const bool placed = dialog->testAttribute(Qt::WA_Moved);
        const QPoint at = dialog->pos();
        dialog->setParent(owner, kDialogFlags);
        if (placed)
            dialog->move(at);
    }
    PrepareDialog(dialog);
    placeOverWhenShown(dialog, dialog->parentWidget());
    // Without a main form, nothing tells which windows are the program's: block them all.
    dialog->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
}

QWidget* Application::DialogOwner(const QWidget* dialog) const
{
    QWidget* main = m_mainForm && m_mainForm != dialog ? m_mainForm.data() : nullptr;
    // The program's window the user works in: the main form, or a window of its own such as
    // the sound settings.
    QWidget* active = QApplication::activeWindow();
    for (QWidget* up = active; main && up && active != dialog; up = up->parentWidget())
        if (up == main)
            return active->isVisible() ? active : main;
    return main;
}

namespace {

// Narrower than a message box lets its text run before it breaks it by itself (half the
// screen, at most 500 pixels with the icon), so that the lines stay as balanced.
constexpr int kMessageLineWidth = 380;

void setMessageText(QMessageBox* box, const QString& text)
{
    // A file name in a message is never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(balancedLines(text, QFontMetrics(box->font()), kMessageLineWidth));
}

} // namespace

bool Application::NotifyWhileHidden(const QString& text)
{
    // While the program lives in the tray, a box would pop up out of nowhere, over whatever
    // the user does; the desktop's notifications are the place for it.
    if (!m_mainForm || m_mainForm->isVisible())
        return false;
    return DesktopNotice::Show(m_title, QGuiApplication::desktopFileName(), m_title, text);
}

int Application::MessageBox(const QString& text, const QString& caption, unsigned flags)
{
    if (m_messageBoxHook)
        return m_messageBoxHook(text, caption, flags);
    if (!(flags & MB_YESNO) && (flags & MB_ICONSTOP) && NotifyWhileHidden(text))
        return IDOK;
    const bool yesNo = flags & MB_YESNO;
    QMessageBox box(flags & MB_ICONSTOP ? QMessageBox::Critical : QMessageBox::NoIcon, caption,
                    QString(), yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    setMessageText(&box, text);
    PrepareModal(&box);
    if (yesNo) {
        box.button(QMessageBox::Yes)
            ->setText(QCoreApplication::translate("Application", "はい(&Y)"));
        box.button(QMessageBox::No)
            ->setText(QCoreApplication::translate("Application", "いいえ(&N)"));
    }
    const int pressed = box.exec();
    if (yesNo)
        return pressed == QMessageBox::Yes ? IDYES : IDNO;
    return IDOK;
}

void Application::ShowNotice(const QString& text)
{
    if (m_messageBoxHook) {
        m_messageBoxHook(text, m_title, MB_OK | MB_ICONSTOP);
        return;
    }
    if (m_notice) {
        setMessageText(m_notice, text);
        return;
    }
    if (NotifyWhileHidden(text))
        return;
    // No parent: a modal box of the moment would take it along when it closes, and the
    // program's modal boxes would block it.
    auto* box = new QMessageBox(QMessageBox::Critical, m_title, QString(), QMessageBox::Ok);
    setMessageText(box, text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    placeOverWhenShown(box, DialogOwner(nullptr));
    KeepKeyboard(box);
    m_notice = box;
    box->show();
}

QString ExceptionBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void Application::ShowException(const QString& message)
{
    MessageBox(ExceptionBoxText(message), m_title, MB_OK | MB_ICONSTOP);
}

void Application::HandleException(QObject*, const std::exception& error)
{
    if (auto* e = dynamic_cast<const Exception*>(&error))
        ShowException(e->Message());
    else
        ShowException(QString::fromLocal8Bit(error.what()));
}
