/*
 * Drives one MIDI device and turns its outcomes into OnNotify reports. Two numbers keep reports
 * apart: m_generation marks queued reports, and m_running holds the token of the notified play
 * still owing one, or 0. A device's end goes through the event loop to deviceEnded(), which drops
 * it unless its token is still running, and then delivers it or holds it back until the minimum
 * play time is over.
 */
#include "TMediaPlayer.h"

#include "Application.h"
#include "DeviceErrors.h"
#include "Exception.h"
#include "PathCodec.h"
#include "Sequencer.h"
#include "SongFile.h"
#include "SynthEngine.h"

TMediaPlayer::TMediaPlayer(QObject* parent) : QObject(parent)
{
    prepareSequencer();
    m_heldBack.setSingleShot(true);
    m_heldBack.setTimerType(Qt::PreciseTimer); // never sooner than the minimum
    connect(&m_heldBack, &QTimer::timeout, this, [this] {
        if (!m_running)
            return;
        m_running = 0;
        deliver(m_heldBackValue);
    });
}

TMediaPlayer::~TMediaPlayer()
{
    if (m_device)
        m_device->close();
}

void TMediaPlayer::setNotify(bool notify)
{
    m_notifySet = true;
    m_notify = notify;
}

// Uses up the request: after setNotify(false), one Play() stays silent and the next notifies again
// by default.
bool TMediaPlayer::takeNotify(bool byDefault)
{
    const bool notify = m_notifySet ? m_notify : byDefault;
    m_notifySet = false;
    return notify;
}

void TMediaPlayer::postNotify(int value)
{
    // Queued, so the handler runs after the calling command has returned. The generation is
    // captured now and compared on arrival, which drops the report if an Open() or a notified
    // Play() came between.
    QMetaObject::invokeMethod(
        this,
        [this, value, generation = m_generation] {
            if (generation == m_generation)
                deliver(value);
        },
        Qt::QueuedConnection);
}

void TMediaPlayer::holdBack(int value)
{
    m_heldBackValue = value;
    // Waits only for the rest of the minimum: 150 ms after a play of 50 ms, and none once 200 ms
    // have passed.
    m_heldBack.start(int(qMax<qint64>(0, kMinimumPlayMs - m_playClock.elapsed())));
}

void TMediaPlayer::deliver(int value)
{
    m_notifyValue = value;
    // Set before the handler runs, so that it can read NotifyValue() and Failure().
    if (value != MCI_NOTIFY_FAILURE)
        m_failure.reset();
    if (!OnNotify)
        return;
    // The handler may replace OnNotify while it runs.
    const auto handler = OnNotify;
    Application::Guard(this, [&] { handler(this); });
}

namespace {

// The sequencer takes every kind of song file; which kind it is, it tells from the content.
bool sequencerExtension(const QString& fileName)
{
    return isSongFileName(fileName);
}

} // namespace

// When the answer is false, lengthUs and title are left untouched.
bool TMediaPlayer::Playable(const QString& fileName, qint64* lengthUs, QString* title)
{
    if (!sequencerExtension(fileName))
        return false;
    QString error;
    const QByteArray smf = loadSongFile(encodePath(fileName), &error);
    if (!error.isEmpty())
        return false;
    if (lengthUs)
        *lengthUs = SynthEngine::instance().heardLengthUs(smf);
    if (title)
        *title = songTitle(smf);
    return true;
}

QString TMediaPlayer::Refusal(const QString& fileName)
{
    if (!sequencerExtension(fileName))
        return MciText::NoDeviceForType;
    QString error;
    loadSongFile(encodePath(fileName), &error);
    return error;
}

void TMediaPlayer::ReadAhead(const QString& fileName)
{
    if (sequencerExtension(fileName))
        readAheadSequencer(encodePath(fileName));
}

void TMediaPlayer::Open()
{
    Close();
    ++m_generation;
    // Taken before anything can throw, so a refused open does not leave its request to the next
    // command.
    const bool notify = takeNotify(false);
    if (!sequencerExtension(FileName))
        throw EMCIDeviceError(MciText::NoDeviceForType, EMCIDeviceError::OfTheSong);
    // The song expected next may be there already, following the one before without a gap.
    std::unique_ptr<MidiDevice> device = takeCuedSequencer(encodePath(FileName));
    if (!device) {
        device = createSequencer();
        device->open(encodePath(FileName));
    }
    m_device = std::move(device);
    if (notify)
        postNotify(MCI_NOTIFY_SUCCESSFUL);
}

void TMediaPlayer::Play()
{
    if (!m_device)
        throw EMCIDeviceError(MciText::NoDeviceOpen);
    const bool notify = takeNotify(true);
    m_heldBack.stop();
    // A play without notification gets token 0, which deviceEnded() ignores. After an Open() that
    // made the generation 1, a notified play gets token 2.
    const quint64 token = notify ? ++m_generation : 0;
    m_running = token;
    m_playClock.start();
    try {
        if (AutoRewind && m_device->atEnd())
            m_device->rewind();
        m_device->play([this, token](std::optional<EMCIDeviceError> failure) {
            // The callback only queues the end, so no player state is touched on the thread the
            // device calls from.
            QMetaObject::invokeMethod(
                this, [this, token, failure] { deviceEnded(token, failure); },
                Qt::QueuedConnection);
        });
    } catch (const EMCIDeviceError& e) {
        // Recorded, not raised; the failure arrives as the play's notification.
        if (token) {
            m_failure = e;
            holdBack(MCI_NOTIFY_FAILURE);
        }
    }
}

void TMediaPlayer::deviceEnded(quint64 token, std::optional<EMCIDeviceError> failure)
{
    if (token == 0 || token != m_running)
        return; // stopped, closed or superseded meanwhile
    m_failure = failure;
    const int value = failure ? MCI_NOTIFY_FAILURE : MCI_NOTIFY_SUCCESSFUL;
    // m_running stays set while the report is held back, so that Stop() still finds a play to
    // abort and Close() can cancel it.
    if (m_playClock.elapsed() < kMinimumPlayMs) {
        holdBack(value);
        return;
    }
    m_running = 0;
    deliver(value);
}

void TMediaPlayer::Stop()
{
    if (!m_device)
        throw EMCIDeviceError(MciText::NoDeviceOpen);
    const bool notify = takeNotify(false);
    m_device->stop();
    // The play still owes its report, even if its end was already held back: that end is replaced
    // by "aborted". With m_running at 0, an end still queued by the device is ignored.
    if (m_running) {
        m_heldBack.stop();
        m_running = 0;
        postNotify(MCI_NOTIFY_ABORTED);
    }
    if (notify)
        postNotify(MCI_NOTIFY_SUCCESSFUL);
}

// May be called with nothing open; Open() relies on that. A play cut short here gets no "aborted"
// report, unlike in Stop().
void TMediaPlayer::Close()
{
    m_heldBack.stop();
    m_running = 0;
    if (!m_device)
        return;
    m_device->close();
    m_device.reset();
}
