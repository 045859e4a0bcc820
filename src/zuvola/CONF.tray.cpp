// The main window's life in the tray: feedback of start and stop, the tray click and menu,
// hiding instead of minimizing, starting hidden.
#include "CONF.h"

#include "Application.h"
#include "ShellNotifyIcon.h"

#include <QCoreApplication>
#include <QEvent>

void TZUVOLAMAIN::createTaskBar()
{
    // As the description gives the component's properties, in their order.
    TaskBar = new TTaskBar(this);
    TaskBar->setObjectName(QStringLiteral("TaskBar"));
    TaskBar->setAnimation(false);
    QIcon own;
    own.addFile(QStringLiteral(":/TaskBar/Icon16.png"), QSize(16, 16));
    own.addFile(QStringLiteral(":/TaskBar/Icon32.png"), QSize(32, 32));
    TaskBar->setIcon(own);
    TaskBar->setEnableTaskBar(false);
    TaskBar->setEnableTaskTray(true);
    TaskBar->OnTrayClick = [this](TMouseButton Button) { TaskBarTrayClick(Button); };
    TaskBar->setPopupMenuRight(PopupMenu1);
    TaskBar->Loaded();
}

void TZUVOLAMAIN::TrayFeedbackOfStart()
{
    TaskBar->setTips(BGM->currentText());
    TaskBar->IconClear();
    TaskBar->IconAdd(FPlayIcon1, 500);
    TaskBar->IconAdd(FPlayIcon2, 500);
    TaskBar->setAnimation(true);
}

void TZUVOLAMAIN::TrayFeedbackOfStop()
{
    TaskBar->setTips(TaskBar->Tips() + QCoreApplication::translate("TZUVOLAMAIN", "(停止中)"));
    TaskBar->IconClear();
    TaskBar->IconAdd(FStopIcon, 500);
    TaskBar->setAnimation(true);
    TaskBar->IconEx();
}

void TZUVOLAMAIN::TaskBarTrayClick(TMouseButton Button)
{
    if (Button != mbLeft)
        return;
    if (FPlaying)
        Button1Click(Button1);
    else
        Button2Click(Button2);
}

void TZUVOLAMAIN::PopupMenu1Popup(QObject*)
{
    N5->setEnabled(!FPlaying);
    N6->setEnabled(FPlaying);
    N7->setChecked(RPCHK->isChecked());
    N8->setEnabled(FPlaying);
}

void TZUVOLAMAIN::KP1Click(QObject*)
{
    show();
    raise();
    activateWindow();
}

void TZUVOLAMAIN::HandleSysCommand(uint32_t CommandValue)
{
    // Minimize, maximize, restore and the task list hide the window, close does not. Where
    // the desktop has no notification area, a hidden window could never come back.
    if ((CommandValue & 0xF020) == 0xF020 && (CommandValue & 0xF060) != 0xF060) {
        if (NotificationAreaAvailable())
            hide();
        return;
    }
    if ((CommandValue & 0xFFF0) == SC_CLOSE)
        close();
}

void TZUVOLAMAIN::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates state = windowState();
        if (state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
            // The window manager did it itself: undo it and let the system command decide,
            // once the request that changed the state has run its course.
            setWindowState(Qt::WindowNoState);
            // A window manager that takes no size steps may have made it a pixel larger.
            resize(minimumSize());
            const uint32_t command = state & Qt::WindowMinimized ? SC_MINIMIZE : SC_MAXIMIZE;
            QMetaObject::invokeMethod(
                this,
                [this, command] { Application::Guard(this, [&] { HandleSysCommand(command); }); },
                Qt::QueuedConnection);
        }
    }
    QMainWindow::changeEvent(event);
}

void TZUVOLAMAIN::StartHidden()
{
    if (Iconic->isChecked() && NotificationAreaAvailable())
        Application::instance()->ShowMainForm = false;
}
