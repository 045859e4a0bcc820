#pragma once

#include "BrowsDlg.h"
#include "Exception.h"
#include "SoundDlg.h"
#include "TMediaPlayer.h"
#include "TOpenDialog.h"
#include "TaskBar.h"
#include "ui_CONF.h"

#include <QIcon>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

// The main window: player panel and settings page at once.
class TZUVOLAMAIN : public QMainWindow, public Ui::TZUVOLAMAIN
{
    Q_OBJECT
public:
    explicit TZUVOLAMAIN(QWidget* parent = nullptr);
    ~TZUVOLAMAIN() override;

    TMediaPlayer* Player;
    TOpenDialog* OpenDialog;
    TTaskBar* TaskBar;
    TBrowseDialog* BrowseDialog;
    TSoundDlg* SoundDialog = nullptr; // made when first asked for

    // System command values, as the window manager's requests arrive.
    enum : uint32_t
    {
        SC_MINIMIZE = 0xF020,
        SC_MAXIMIZE = 0xF030,
        SC_CLOSE = 0xF060,
    };

    // Start-up and closing.
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender);
    void Exit1Click(QObject* Sender);
    void KZUVOLA1Click(QObject* Sender);
    void Contents1Click(QObject* Sender);
    void K1Click(QObject* Sender);

    // The player.
    void Button2Click(QObject* Sender);
    void Button1Click(QObject* Sender);
    void BGMChange(QObject* Sender);
    // The user leaves the song's field (Enter, Tab): a name of no file is refused.
    void BGMExit(QObject* Sender);
    void ListBoxDblClick(QObject* Sender);
    void N7Click(QObject* Sender);
    void N8Click(QObject* Sender);

    // Song selection.
    void TakeFileName();
    // Why a pick found no candidate: an empty list, a folder that is not there, no songs in it.
    EStringListError NoCandidate() const;
    // Whether a play action would find a song to start.
    bool HasSongToPlay() const;
    void ReadAheadNextSong();
    // Puts a song in the combo box, its drop-down list opening on it.
    void ShowSong(const QString& song);
    void CollectMidiFiles(const QString& Folder, QStringList& List);
    static QString WithTrailingBackslash(const QString& Name);

    // The song sources and the list.
    void IsDirClick(QObject* Sender);
    void ADDBTNClick(QObject* Sender);
    void ListBoxClick(QObject* Sender);
    void DELBTNClick(QObject* Sender);
    void KS1Click(QObject* Sender);
    void HandleDropFiles(const QStringList& Names);
    void TakeDirClick(QObject* Sender);

    // The tray.
    void TaskBarTrayClick(TMouseButton Button);
    void PopupMenu1Popup(QObject* Sender);
    void KP1Click(QObject* Sender);
    void HandleSysCommand(uint32_t CommandValue);

    // What the desktop hands the window: files to open (the command line, "open with",
    // another start), and the start at login with its menu item.
    void OpenFiles(const QStringList& Names);
    void KF1Popup(QObject* Sender);
    void KL1Click(QObject* Sender);
    // The sound settings.
    void KO1Click(QObject* Sender);

    // The settings' load and save, as FormCreate and FormClose run them.
    void LoadSettings();
    void SaveSettings();

    bool Playing() const { return FPlaying; }
    bool HasIcons() const { return !FPlayIcon1.isNull() && !FStopIcon.isNull(); }
    const QString& PendingSong() const { return FPendingSong; }
    // Closing has begun: nothing from outside should act on the window any more.
    bool Closing() const { return m_closing; }

signals:
    // A play or stop action ran (also one an exception cut short): the playing state, the
    // song or its start may have changed.
    void PlayerChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The list's own changes raise no ListBoxClick; only the user's selections do.
    struct ProgramListChange
    {
        explicit ProgramListChange(TZUVOLAMAIN* w) : m_w(w) { ++m_w->m_programListChanges; }
        ~ProgramListChange() { --m_w->m_programListChanges; }
        ProgramListChange(const ProgramListChange&) = delete;
        ProgramListChange& operator=(const ProgramListChange&) = delete;
        TZUVOLAMAIN* m_w;
    };
    struct ReportPlayerChange;
    void connectHandlers();
    void placeAtFirstShow();
    void createTaskBar();
    void TrayFeedbackOfStart();
    void TrayFeedbackOfStop();
    void StartHidden();
    // The message of a file that is no MIDI file, as a refused drop shows it.
    void RefuseFile(const QString& Name);
    // The play action as the player's notification handler: nothing runs once closing began;
    // a failure of the device stops the music, one of the song gives way to the next.
    void PlayerNotify(QObject* Sender);
    // The play action's steps; Button2Click keeps the state true when they fail.
    void StartSong();
    // After a play that failed: the program stopped, as the window, the tray and MPRIS say.
    void StopAfterFailure();
    // The candidates a pick draws from: those that have not failed in this run, unless none
    // is left.
    QStringList PickPool(const QStringList& candidates) const;
    bool EveryCandidateFailed() const;
    // After a failed save: whether the program ends all the same.
    bool EndWithoutSaving(const QString& failure);

    bool FPlaying = false;
    QTimer m_nextSongChanged; // the next pick's candidates changed while a song plays
    QIcon FPlayIcon1;
    QIcon FPlayIcon2;
    QIcon FStopIcon;
    QString FPendingSong;
    QSet<QString> FFailedSongs; // songs that could not be played, passed over by the picks
    QString m_skipped;          // the last song passed over for a fault of its own, and why
    bool m_closing = false;
    bool m_refusingTypedSong = false;
    bool m_notifiedWhileClosing = false;
    bool m_sessionEnding = false; // the desktop session ends, or a signal asked to end
    bool m_storedPlace = false;
    bool m_shown = false;
    int m_programListChanges = 0;
};
