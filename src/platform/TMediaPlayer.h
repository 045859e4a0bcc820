#pragma once

#include "MidiDevice.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

// The media player control: opens FileName on the device its extension selects, plays it
// with a completion notification, stops and closes it. Notifications reach OnNotify through
// the event loop, after the code that caused them has returned to it.
//
// A notified play reports once: its end, or its stop. A report belongs to the play that asked
// for it: closing the device or starting anew (an open, a play) drops whatever report of the
// earlier play has not been delivered yet, and a report held back (the minimum play time, a
// failed play) is cancelled by a stop, a close or a new play. So a handler that opens the next
// song can never be fed by a stale report.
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
    // Why the play that reported MCI_NOTIFY_FAILURE failed; none after any other report.
    const EMCIDeviceError* Failure() const { return m_failure ? &*m_failure : nullptr; }
    bool isOpen() const { return m_device != nullptr; }

    // The file is one Open would take: a song file the sequencer's extensions name, readable
    // and whole. lengthUs, when given, receives how long it is heard (0 when it loops until
    // stopped); title, the song's own title (empty when the file names none).
    static bool Playable(const QString& fileName, qint64* lengthUs = nullptr,
                         QString* title = nullptr);
    // Why Open would refuse the file, in the device's words; empty when it would take it.
    static QString Refusal(const QString& fileName);
    // The song expected to be opened next: its device gets it ready meanwhile, so that the
    // change to it is quick. Nothing is told of a miss or a failure.
    static void ReadAhead(const QString& fileName);

    void Open();
    void Play();
    void Stop();
    void Close();

private:
    bool takeNotify(bool byDefault);
    void postNotify(int value);
    void holdBack(int value); // the running play's report, after the minimum play time
    void deviceEnded(quint64 token, std::optional<EMCIDeviceError> failure);
    void deliver(int value);

    std::unique_ptr<MidiDevice> m_device;
    bool m_notifySet = false;
    bool m_notify = false;
    int m_notifyValue = 0;
    quint64 m_generation = 0; // advanced by each open and each play
    quint64 m_running = 0;    // the notified play (its generation) whose report is to come
    QTimer m_heldBack;
    int m_heldBackValue = 0;
    std::optional<EMCIDeviceError> m_failure; // of the running play, once it has failed
    QElapsedTimer m_playClock;
};
