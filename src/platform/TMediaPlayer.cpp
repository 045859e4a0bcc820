#include "TMediaPlayer.h"

#include "Application.h"
#include "Exception.h"
#include "PathCodec.h"

#include <QTimer>

TMediaPlayer::TMediaPlayer(QObject* parent) : QObject(parent) {}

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

bool TMediaPlayer::takeNotify(bool byDefault)
{
    const bool notify = m_notifySet ? m_notify : byDefault;
    m_notifySet = false;
    return notify;
}

void TMediaPlayer::postNotify(int value)
{
    QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection, Q_ARG(int, value));
}

void TMediaPlayer::deliver(int value)
{
    m_notifyValue = value;
    if (!OnNotify)
        return;
    // The handler may replace OnNotify while it runs.
    const auto handler = OnNotify;
    Application::Guard(this, [&] { handler(this); });
}

void TMediaPlayer::Open()
{
    Close();
    const bool notify = takeNotify(false);
    const QString ext = AsciiUpper(ExtractFileExt(FileName));
    if (ext != QLatin1String(".MID") && ext != QLatin1String(".MIDI") &&
        ext != QLatin1String(".RMI"))
        throw EMCIDeviceError(MciText::NoDeviceForType);
    std::unique_ptr<MidiDevice> device = createSequencer();
    device->open(encodePath(FileName));
    m_device = std::move(device);
    if (notify)
        postNotify(MCI_NOTIFY_SUCCESSFUL);
}

void TMediaPlayer::Play()
{
    if (!m_device)
        throw EMCIDeviceError(MciText::NoDeviceOpen);
    const bool notify = takeNotify(true);
    if (m_pendingPlay) {
        m_pendingPlay = 0;
        postNotify(MCI_NOTIFY_SUPERSEDED);
    }
    const quint64 token = notify ? ++m_playCount : 0;
    m_pendingPlay = token;
    m_playClock.start();
    try {
        if (AutoRewind && m_device->atEnd())
            m_device->rewind();
        m_device->play([this, token] {
            QMetaObject::invokeMethod(this, "deviceRanOut", Qt::QueuedConnection,
                                      Q_ARG(quint64, token));
        });
        m_error = 0;
    } catch (const EMCIDeviceError&) {
        // Recorded, not raised; the failure arrives as the play's notification.
        m_error = 1;
        m_pendingPlay = 0;
        if (token)
            QTimer::singleShot(kMinimumPlayMs, this, [this] { deliver(MCI_NOTIFY_FAILURE); });
    }
}

void TMediaPlayer::deviceRanOut(quint64 token)
{
    if (token == 0 || token != m_pendingPlay)
        return; // stopped or superseded meanwhile; that already reported the play's end
    m_pendingPlay = 0;
    const qint64 left = kMinimumPlayMs - m_playClock.elapsed();
    if (left > 0)
        QTimer::singleShot(int(left), this, [this] { deliver(MCI_NOTIFY_SUCCESSFUL); });
    else
        deliver(MCI_NOTIFY_SUCCESSFUL);
}

void TMediaPlayer::Stop()
{
    if (!m_device)
        throw EMCIDeviceError(MciText::NoDeviceOpen);
    const bool notify = takeNotify(false);
    m_device->stop();
    m_error = 0;
    if (m_pendingPlay) {
        m_pendingPlay = 0;
        postNotify(MCI_NOTIFY_ABORTED);
    }
    if (notify)
        postNotify(MCI_NOTIFY_SUCCESSFUL);
}

void TMediaPlayer::Close()
{
    if (!m_device)
        return;
    m_device->close();
    m_device.reset();
    if (m_pendingPlay) {
        m_pendingPlay = 0;
        postNotify(MCI_NOTIFY_ABORTED);
    }
}
