#pragma once

#include "Exception.h"
#include "TIcon.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QMessageBox;
class QApplication;

// Message box flags and results, as the program passes and reads them.
enum : unsigned
{
    MB_OK = 0x0000,
    MB_YESNO = 0x0004,
    MB_ICONSTOP = 0x0010,
    IDOK = 1,
    IDYES = 6,
    IDNO = 7,
};

// The application object: event loop, show-at-start switch, title, message boxes and the
// default exception handler that every event handler runs under.
class Application : public QObject
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* instance() { return s_instance; }

    // The executable's name without its extension, letters after the first in lower case.
    QString Title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    static QString TitleFor(const QString& executablePath);

    // relative (a file of the program's data, "share/..."), looked up in the folder above the
    // executable's and in the two above that, so that the build tree finds what the installed
    // tree has beside bin/. Not found: where the installed tree would have it.
    static QString FindBesideExecutable(const QString& relative);

    // Read once when Run starts: off starts the loop without showing the main form.
    bool ShowMainForm = true;

    void setMainForm(QWidget* form) { m_mainForm = form; }
    QWidget* MainForm() const { return m_mainForm; }

    // Shows the main form (unless switched off) and dispatches events until Terminate.
    int Run();
    void Terminate(int exitCode = 0);
    // Dispatches every event waiting in the user-interface thread's queue.
    void ProcessMessages();

    // The hooks the application window would consult for each of its messages; the window
    // stands in for one that receives none here, so the list is only kept.
    using MainWindowHook = std::function<bool(TMessage&)>;
    int HookMainWindow(MainWindowHook hook);
    void UnhookMainWindow(int id);
    int MainWindowHookCount() const { return int(m_hooks.size()); }

    // The application's icon: the executable's first icon.
    HICON IconHandle();

    // The help file the help commands open, and the help command itself.
    QString HelpFile;
    bool HelpCommand(unsigned command, unsigned long data);

    // A modal message box over the program's windows; returns the button pressed.
    int MessageBox(const QString& text, const QString& caption, unsigned flags);
    // A message that waits for nobody: a box with the stop icon, captioned with the title,
    // that shows while the program goes on. While one is open, the next takes its place.
    void ShowNotice(const QString& text);
    // A failure told through the desktop's notifications while the main window is hidden;
    // false when it was not (the window shows, or the desktop has no such service).
    bool NotifyWhileHidden(const QString& text);

    // Readies a dialog: it has no minimise button and never stays minimised (with no taskbar
    // button, a minimised dialog is lost).
    void PrepareDialog(QWidget* dialog) const;
    // Readies a dialog to run modally, as PrepareDialog: it blocks the main form and the
    // windows that belong to it, never the notification area's icon, whose clicks and menu
    // must go on working.
    // It opens over the window it belongs to (DialogOwner), or over the screen's centre while
    // that is hidden, unless it has a place of its own.
    void PrepareModal(QWidget* dialog) const;
    // The window a dialog opened now belongs to: the program's active window, else the main
    // form; none without a main form.
    QWidget* DialogOwner(const QWidget* dialog) const;
    // The window takes the keyboard as it shows and gives it back to its owner (or the main
    // form) as it closes.
    void KeepKeyboard(QWidget* window) const;

    // The default exception handler: the message in a stop-icon box captioned with the title.
    void HandleException(QObject* sender, const std::exception& error);
    void ShowException(const QString& message);

    // Runs fn, handing anything it throws to the default handler, so that no exception ever
    // crosses Qt's own frames and the event loop carries on.
    template <typename Fn> static void Guard(QObject* sender, Fn&& fn) noexcept
    {
        try {
            fn();
        } catch (const std::exception& e) {
            if (s_instance)
                s_instance->HandleException(sender, e);
        } catch (...) {
            if (s_instance)
                s_instance->ShowException(
                    QCoreApplication::translate("Application", "原因不明のエラー"));
        }
    }

    // Connects a handler taking the sender, the way the program's handlers are written.
    template <typename Sender, typename Signal, typename Receiver>
    static QMetaObject::Connection Connect(Sender* sender, Signal signal, Receiver* receiver,
                                           void (Receiver::*handler)(QObject*))
    {
        return QObject::connect(sender, signal, receiver, [sender, receiver, handler] {
            Guard(receiver, [&] { (receiver->*handler)(sender); });
        });
    }

    // Tests replace the real message boxes; the hook returns the button that was "pressed".
signals:
    // The desktop session ends, or the program was asked to end (SIGTERM, SIGHUP, SIGINT):
    // the program should close as if the user had closed it.
    void sessionEnding();

public:
    using MessageBoxHook =
        std::function<int(const QString& text, const QString& caption, unsigned flags)>;
    void setMessageBoxHook(MessageBoxHook hook) { m_messageBoxHook = std::move(hook); }

private:
    void watchTerminationSignals();
    void endSession();

    static Application* s_instance;
    std::unique_ptr<QApplication> m_app;
    QString m_title;
    bool m_endRequested = false;
    bool m_terminated = false;
    int m_exitCode = 0;
    QPointer<QWidget> m_mainForm;
    QPointer<QMessageBox> m_notice;
    MessageBoxHook m_messageBoxHook;
    TIcon m_icon;
    std::vector<std::pair<int, MainWindowHook>> m_hooks;
    int m_nextHook = 1;
};

// The text the default handler shows for a message.
QString ExceptionBoxText(const QString& message);
