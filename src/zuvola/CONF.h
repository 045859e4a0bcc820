#pragma once

#include "TMediaPlayer.h"
#include "ui_CONF.h"

#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <QStringList>

// The main window: player panel and settings page at once.
class TZUVOLAMAIN : public QMainWindow, public Ui::TZUVOLAMAIN
{
    Q_OBJECT
public:
    explicit TZUVOLAMAIN(QWidget* parent = nullptr);
    ~TZUVOLAMAIN() override;

    TMediaPlayer* Player;

    // Start-up and closing.
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender);
    void Exit1Click(QObject* Sender);
    void Contents1Click(QObject* Sender);
    void K1Click(QObject* Sender);

    // The player.
    void Button2Click(QObject* Sender);
    void Button1Click(QObject* Sender);
    void BGMChange(QObject* Sender);
    void ListBoxDblClick(QObject* Sender);
    void N7Click(QObject* Sender);
    void N8Click(QObject* Sender);

    // Song selection.
    void TakeFileName();
    void CollectMidiFiles(const QString& Folder, QStringList& List);
    static QString WithTrailingBackslash(const QString& Name);

    bool Playing() const { return FPlaying; }
    const QString& PendingSong() const { return FPendingSong; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectHandlers();
    // The play action as the player's notification handler: nothing runs once closing began.
    void PlayerNotify(QObject* Sender);

    bool FPlaying = false;
    QIcon FPlayIcon1;
    QIcon FPlayIcon2;
    QIcon FStopIcon;
    QString FPendingSong;
    bool m_closing = false;
};
