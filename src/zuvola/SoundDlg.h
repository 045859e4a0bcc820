#pragma once

#include "ConstantText.h"
#include "ui_SoundDlg.h"

#include <QByteArray>
#include <QDialog>
#include <QTimer>

// The sound the user chooses: the SoundFont, the output, the volume, whether songs are evened
// out to one loudness, and how a song with a loop plays (its passes and fade-out). Each choice
// applies at once (a playing song starts again with a new SoundFont or output; the volume changes
// without a break) and is stored; a choice that fails keeps the one before and says why. It blocks
// no other window: the player's buttons stay usable while it is open.
class TSoundDlg : public QDialog, public Ui::TSoundDlg
{
    Q_OBJECT
public:
    explicit TSoundDlg(QWidget* parent = nullptr);
    ~TSoundDlg() override;

    // Shows the dialog with the choices in force, or brings it to the front. It opens where it
    // covers none of keepInSight, a part of the window it belongs to.
    void Open(const QWidget* keepInSight = nullptr);

    void SoundFontBoxChange(QObject* Sender);
    void BrowseBtnClick(QObject* Sender);
    void OutputBoxChange(QObject* Sender);
    void VolumeBarChange(QObject* Sender);
    void LoopBoxChange(QObject* Sender);
    void FadeBoxChange(QObject* Sender);
    void EvenLoudnessBoxClick(QObject* Sender);
    // The loop count and fade-out apply at once and are stored once the user pauses; this
    // stores them now (the dialog closes, the program ends).
    void StoreLoops();

    static constexpr ConstantText Caption = {"TSoundDlg",
                                             QT_TRANSLATE_NOOP("TSoundDlg", "音源の設定")};

private:
    void fillSoundFonts();
    void fillOutputs();
    void showVolume(double volume);
    void showLoops();
    void chooseSoundFont(const QByteArray& path);
    void setLoading(bool loading);

    void holdStore();

    QTimer* m_loopsPause;
    bool m_holdingStore = false;

protected:
    void hideEvent(QHideEvent* event) override;
};
