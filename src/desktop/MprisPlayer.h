/*
 * Declares the player's side of the bus as a Qt adaptor: its properties and public slots become
 * those of the interface, and the ones that depend on state go to MprisService. What the player
 * can't do is told by constant getters, and the calls that would need it are empty slots.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

class MprisService;

// org.mpris.MediaPlayer2.Player: a player that plays or is stopped (it has no pause), loops
// one track or none, and goes to a next song but never back.
class MprisPlayer : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ Rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ Yes)
    Q_PROPERTY(bool CanGoPrevious READ No)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ No)
    Q_PROPERTY(bool CanSeek READ No)
    Q_PROPERTY(bool CanControl READ Yes)
public:
    explicit MprisPlayer(MprisService* service);

    static QString StatusText(bool playing);
    static QString LoopText(bool loop);

    QString PlaybackStatus() const;
    QString LoopStatus() const;
    void setLoopStatus(const QString& status);
    double Rate() const { return 1.0; }
    // The lowest and highest rate both read 1.0 too, so a written rate has nothing to change and
    // is ignored.
    void setRate(double) {}
    QVariantMap Metadata() const;
    double Volume() const;
    void setVolume(double volume);
    qlonglong Position() const;
    // Yes and No serve several properties at once; one that comes to depend on state needs a
    // getter of its own, as CanPlay has.
    bool Yes() const { return true; }
    bool CanPlay() const;
    bool No() const { return false; }

public slots:
    void Next();
    void Previous() {}
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // CanSeek reads false, so this and SetPosition take the call and leave the song where it is.
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    // The last parameter is not part of the bus signature: Qt fills it with the incoming call,
    // which the error reply is made from.
    void OpenUri(const QString& uri, const QDBusMessage& message);

signals:
    void Seeked(qlonglong position);

private:
    MprisService* m_service;
};
