/*
 * Keeps the player's state for the bus, where two adaptors read it, and announces each change of
 * it. The setters work at any time, but signals go out only after Register has succeeded; state
 * set earlier is kept and can be read from then on. Requests from the bus run the other way, as
 * signals the adaptors emit on this object.
 */
#include "MprisService.h"

#include "MprisPlayer.h"
#include "MprisRoot.h"
#include "PathCodec.h"
#include "SessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <unistd.h>

namespace {
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
}

MprisService::MprisService(QObject* parent) : QObject(parent)
{
    // Both become children of this object, which deletes them. They must exist before Register,
    // whose ExportAdaptors exports the adaptors it finds here.
    new MprisRoot(this);
    new MprisPlayer(this);
}

MprisService::~MprisService()
{
    // The name is set only when Register succeeds, and m_bus then holds a connection; testing it
    // first keeps the empty optional from being used.
    if (!m_serviceName.isEmpty() && m_bus->isConnected()) {
        m_bus->unregisterObject(QString::fromLatin1(kPath));
        m_bus->unregisterService(m_serviceName);
    }
}

bool MprisService::Register(const QString& name, const QString& identity,
                            const QString& desktopEntry)
{
    m_identity = identity;
    m_desktopEntry = desktopEntry;
    m_bus = SessionBus::Connect();
    if (!m_bus)
        return false;
    // The object comes before the name, so that a client that sees the name appear finds something
    // to call.
    if (!m_bus->registerObject(QString::fromLatin1(kPath), this, QDBusConnection::ExportAdaptors))
        return false;
    const QString base = QStringLiteral("org.mpris.MediaPlayer2.") + name;
    // For the name "demo" and process 4321 this tries org.mpris.MediaPlayer2.demo, then
    // org.mpris.MediaPlayer2.demo.instance4321.
    for (const QString& service :
         {base, base + QStringLiteral(".instance") + QString::number(::getpid())}) {
        if (m_bus->registerService(service)) {
            m_serviceName = service;
            return true;
        }
    }
    // With neither name to be had the object goes too, and the empty m_serviceName keeps
    // announce() silent.
    m_bus->unregisterObject(QString::fromLatin1(kPath));
    return false;
}

void MprisService::announce(const QString& interface, const QVariantMap& changed)
{
    if (m_serviceName.isEmpty() || !m_bus->isConnected())
        return;
    // Qt sends no PropertiesChanged for an adaptor's properties, so it is built by hand. The empty
    // list at its end names properties changed without a value; here the values always come along.
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << interface << changed << QStringList();
    m_bus->send(signal);
}

void MprisService::SetPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    announce(kPlayer, {{QStringLiteral("PlaybackStatus"), MprisPlayer::StatusText(playing)}});
}

void MprisService::SetLoop(bool loop)
{
    if (loop == m_loop)
        return;
    m_loop = loop;
    announce(kPlayer, {{QStringLiteral("LoopStatus"), MprisPlayer::LoopText(loop)}});
}

void MprisService::SetCanPlay(bool canPlay)
{
    if (canPlay == m_canPlay)
        return;
    m_canPlay = canPlay;
    announce(kPlayer, {{QStringLiteral("CanPlay"), canPlay}});
}

void MprisService::SetVolume(double volume)
{
    if (volume == m_volume)
        return;
    m_volume = volume;
    announce(kPlayer, {{QStringLiteral("Volume"), volume}});
}

void MprisService::StartTrack(const QString& path, qint64 lengthUs, const QString& title)
{
    m_started.start();
    const QByteArray bytes = encodePath(path);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // "song.mid" has its dot at 4 and gives "song"; ".mid" (0) and "song" (-1) stay whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    m_metadata = {
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(
             QDBusObjectPath(QStringLiteral("/io/github/zuvola/Zuvola/Track/%1").arg(++m_tracks)))},
        {QStringLiteral("xesam:url"),
         QString::fromLatin1("file://" + bytes.toPercentEncoding("/"))},
        {QStringLiteral("xesam:title"), !title.isEmpty() ? title
                                        : dot > 0        ? name.left(dot)
                                                         : name},
    };
    // An unknown length is left out, as a 0 would read as a song without any.
    if (lengthUs > 0)
        m_metadata.insert(QStringLiteral("mpris:length"), qlonglong(lengthUs));
    announce(kPlayer, {{QStringLiteral("Metadata"), m_metadata}});
}

qint64 MprisService::PositionUs() const
{
    // Nanoseconds to microseconds, so 2500000 gives 2500. Time runs from the last StartTrack, not
    // from SetPlaying.
    return m_playing && m_started.isValid() ? m_started.nsecsElapsed() / 1000 : 0;
}
