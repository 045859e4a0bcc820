#pragma once

#include "MidiDevice.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// The media player control: opens FileName on the device its extension selects, plays it
// with a completion notification, stops and closes it. Notifications reach OnNotify through
// the event loop, after the code that caused them has returned to it.
class TMediaPlayer : public QObject
{
    Q_OBJECT
public:
    enum : int
    {
        MCI_NOTIFY_SUCCESSFUL = 1,
        MCI_NOTIFY_SUPERSEDED = 2,
        MCI_NOTIFY_ABORTED = 4,
        MCI_NOTIFY_FAILURE = 8,
    };
    // A song that runs out sooner than this reports its end only then, so that a chain of
    // empty songs cannot spin.
    static constexpr int kMinimumPlayMs = 200;

    explicit TMediaPlayer(QObject* parent = nullptr);
    ~TMediaPlayer() override;

    QString FileName;
    bool AutoRewind = true;
    std::function<void(QObject* Sender)> OnNotify;

    // The one-shot notify request: the next command asks, or does not ask, for a notification.
    void setNotify(bool notify);
    int NotifyValue() const { return m_notifyValue; }
    int Error() const { return m_error; }
    bool isOpen() const { return m_device != nullptr; }

    void Open();
    void Play();
    void Stop();
    void Close();

private:
    bool takeNotify(bool byDefault);
    void postNotify(int value);
    Q_INVOKABLE void deviceRanOut(quint64 token);
    Q_INVOKABLE void deliver(int value);

    std::unique_ptr<MidiDevice> m_device;
    bool m_notifySet = false;
    bool m_notify = false;
    int m_notifyValue = 0;
    int m_error = 0;
    quint64 m_playCount = 0;
    quint64 m_pendingPlay = 0; // the notified play whose end has not been posted yet
    QElapsedTimer m_playClock;
};
