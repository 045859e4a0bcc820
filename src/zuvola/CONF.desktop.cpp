// What the desktop hands the window: files to open, and the start at login.
#include "CONF.h"

#include "Application.h"
#include "Autostart.h"

#include <QGuiApplication>
#include <QScopeGuard>

void TZUVOLAMAIN::OpenFiles(const QStringList& Names)
{
    QStringList refused;
    QString first;
    {
        const ProgramListChange change(this);
        for (const QString& name : Names) {
            if (const QString why = TMediaPlayer::Refusal(name); !why.isEmpty()) {
                // Named from outside: what is wrong with it, as an open would say.
                refused << ExceptionBoxText(name + QLatin1Char('\n') + why);
                continue;
            }
            if (first.isEmpty())
                first = name;
            if (ListBox->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
                ListBox->addItem(name);
        }
    }
    // The first song plays at once, as a double click on its entry would make it; the
    // messages come after, so that the music does not wait for them.
    if (!first.isEmpty()) {
        FPendingSong = first;
        if (FPlaying && Player->isOpen())
            Player->Stop();
        else
            Button2Click(Button2);
    }
    for (const QString& text : refused)
        Application::instance()->MessageBox(text, Application::instance()->Title(),
                                            MB_OK | MB_ICONSTOP);
}

void TZUVOLAMAIN::KF1Popup(QObject*)
{
    KL1->setChecked(Autostart::Enabled(QGuiApplication::desktopFileName()));
}

void TZUVOLAMAIN::KL1Click(QObject*)
{
    const QString id = QGuiApplication::desktopFileName();
    // The mark shows what the autostart folder holds, also after a failed write.
    const auto showEntry = qScopeGuard([this, id] { KL1->setChecked(Autostart::Enabled(id)); });
    Autostart::SetEnabled(id, KL1->isChecked(), Application::instance()->Title());
}

void TZUVOLAMAIN::KO1Click(QObject*)
{
    if (!SoundDialog)
        SoundDialog = new TSoundDlg(this);
    SoundDialog->Open(GroupBox1); // the player's buttons
}
