// The player: play, stop, switching songs and the chain through the end notification.
#include "CONF.h"

#include "Application.h"
#include "DeviceErrors.h"
#include "Exception.h"
#include "PathCodec.h"

#include <QCoreApplication>
#include <QScopedValueRollback>
#include <exception>
#include <sys/stat.h>
#include <utility>

namespace {

// The text names something that exists and is not a folder.
bool fileExists(const QString& name)
{
    struct stat st;
    return stat(encodePath(name).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

// Whoever watches the player hears of every play and stop action, however it ended.
struct TZUVOLAMAIN::ReportPlayerChange
{
    explicit ReportPlayerChange(TZUVOLAMAIN* w) : m_w(w) {}
    ~ReportPlayerChange() { emit m_w->PlayerChanged(); }
    ReportPlayerChange(const ReportPlayerChange&) = delete;
    ReportPlayerChange& operator=(const ReportPlayerChange&) = delete;
    TZUVOLAMAIN* m_w;
};

void TZUVOLAMAIN::PlayerNotify(QObject* Sender)
{
    if (m_closing) {
        m_notifiedWhileClosing = true; // run if the closing is called off
        return;
    }
    const EMCIDeviceError* failure =
        Player->NotifyValue() == TMediaPlayer::MCI_NOTIFY_FAILURE ? Player->Failure() : nullptr;
    if (failure && failure->cause() == EMCIDeviceError::OfTheDevice) {
        // No song would play until the sound is put right (the output gone for good, the
        // SoundFont unreadable): stopped, and the next play tries the device again.
        const ReportPlayerChange report(this);
        const QString why = failure->Message();
        StopAfterFailure();
        Application::instance()->ShowNotice(ExceptionBoxText(why));
        return;
    }
    if (failure) {
        FFailedSongs.insert(Player->FileName);
        m_skipped = Player->FileName + QLatin1Char('\n') + failure->Message();
    }
    Button2Click(Sender);
}

void TZUVOLAMAIN::StopAfterFailure()
{
    FPlaying = false;
    Player->setNotify(false);
    Player->OnNotify = nullptr;
    Player->Close();
    Button1->setEnabled(false);
    Button2->setEnabled(true);
    TrayFeedbackOfStop();
}

void TZUVOLAMAIN::Button2Click(QObject*)
{
    const ReportPlayerChange report(this);
    try {
        StartSong();
    } catch (...) {
        // Whatever cut the start short, nothing plays now: the window, the tray and MPRIS
        // follow FPlaying, so it must say so too.
        if (FPlaying) {
            if (Button1->isEnabled()) {
                StopAfterFailure();
            } else {
                FPlaying = false;
                Player->setNotify(false);
                Player->OnNotify = nullptr;
            }
        }
        throw;
    }
}

void TZUVOLAMAIN::StartSong()
{
    // A song passed over before this pick is told of once the music plays again.
    QString skipped = std::exchange(m_skipped, QString());
    // A song handed from outside plays even when there is nothing to pick from.
    const auto pick = [this] {
        try {
            TakeFileName();
        } catch (const EStringListError&) {
            if (FPendingSong.isEmpty())
                throw;
            ShowSong(FPendingSong);
        }
    };
    if (!BGM->currentText().isEmpty()) {
        FPlaying = true;
    } else {
        pick();
        FPlaying = !BGM->currentText().isEmpty();
    }
    if (!FPlaying)
        return;
    pick();
    if (BGM->currentText().isEmpty()) {
        FPlaying = false;
        return;
    }
    // A song that cannot be played gives way to another pick, so that a chain never dies on
    // one bad song.
    for (;;) {
        // A song the user named meanwhile wins over the pick.
        const bool named = !FPendingSong.isEmpty();
        if (named) {
            ShowSong(FPendingSong);
            Player->FileName = FPendingSong;
            FPendingSong.clear();
        } else {
            Player->FileName = BGM->currentText();
        }
        Player->OnNotify = [this](QObject* Sender) { PlayerNotify(Sender); };
        try {
            Player->Open();
            FFailedSongs.remove(Player->FileName);
            break;
        } catch (const EMCIDeviceError& e) {
            // A song the user named, or the one repeat keeps, gives way to no other; nor does
            // any when the device is at fault.
            if (named || RPCHK->isChecked() || e.cause() == EMCIDeviceError::OfTheDevice) {
                StopAfterFailure();
                throw;
            }
            FFailedSongs.insert(Player->FileName);
            skipped = Player->FileName + QLatin1Char('\n') + e.Message();
            if (EveryCandidateFailed()) {
                // Stopped; the next play tries every candidate again.
                FFailedSongs.clear();
                StopAfterFailure();
                Application::instance()->ShowNotice(ExceptionBoxText(
                    QCoreApplication::translate("TZUVOLAMAIN", "再生できる曲がありません。\n") +
                    skipped));
                return;
            }
            TakeFileName();
        }
    }
    Player->setNotify(true);
    Player->Play();
    Button2->setEnabled(false);
    Button1->setEnabled(true);
    TrayFeedbackOfStart();
    ReadAheadNextSong();
    if (!skipped.isEmpty())
        Application::instance()->ShowNotice(ExceptionBoxText(
            QCoreApplication::translate("TZUVOLAMAIN", "再生できない曲を飛ばしました。\n") +
            skipped));
}

void TZUVOLAMAIN::Button1Click(QObject*)
{
    const ReportPlayerChange report(this);
    // Whatever the combo box holds: a stop button that leaves the music playing is no stop.
    if (!FPlaying)
        return;
    FPlaying = false;
    Player->setNotify(false);
    Player->OnNotify = nullptr;
    // After a song that could not be opened there is no device: the buttons and the tray are
    // put right all the same, so that the window can start music again, and then the
    // device's message shows.
    std::exception_ptr noDevice;
    try {
        Player->Stop();
    } catch (const EMCIDeviceError&) {
        noDevice = std::current_exception();
    }
    Button1->setEnabled(false);
    Button2->setEnabled(true);
    TrayFeedbackOfStop();
    if (noDevice)
        std::rethrow_exception(noDevice);
}

void TZUVOLAMAIN::BGMChange(QObject*)
{
    const QString text = BGM->currentText();
    if (!text.isEmpty() && fileExists(text) && text != FPendingSong) {
        FPendingSong = text;
        Player->Stop();
    }
}

void TZUVOLAMAIN::BGMExit(QObject*)
{
    // Typing switches at the keystroke that names a file; a name left behind that names none
    // would stand there while another song plays.
    const QString text = BGM->currentText();
    if (text.isEmpty() || fileExists(text) || m_refusingTypedSong)
        return;
    const QScopedValueRollback refusing(m_refusingTypedSong, true);
    ShowSong(Player->FileName);
    throw EMCIDeviceError(text + QLatin1Char('\n') + MciText::FileNotFound.toString(),
                          EMCIDeviceError::OfTheSong);
}

void TZUVOLAMAIN::ListBoxDblClick(QObject*)
{
    // The caret of a list with no focused entry is its first place.
    const int caret = qMax(ListBox->currentRow(), 0);
    if (caret >= ListBox->count())
        throw EStringListError::IndexOutOfBounds(caret);
    FPendingSong = ListBox->item(caret)->text();
    Player->Stop();
}

void TZUVOLAMAIN::N7Click(QObject*)
{
    RPCHK->setChecked(!RPCHK->isChecked());
}

void TZUVOLAMAIN::N8Click(QObject* Sender)
{
    Button1Click(Sender);
    // The stopped play's notification arrives here, while no handler is set.
    Application::instance()->ProcessMessages();
    Button2Click(Sender);
}
