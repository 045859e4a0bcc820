/*
 * Answers the MPRIS player interface from the state held in MprisService and turns bus calls and
 * writes into that service's request signals. Nothing is changed here: a requested loop or volume
 * can be read back only once the service's setter has been called with it. A call that can't be
 * met is dropped, except OpenUri, which answers with an error.
 */
#include "MprisPlayer.h"

#include "CommandLine.h"
#include "MprisService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <algorithm>

// The service is also the parent: Qt finds an adaptor through the object it is a child of and
// deletes it with that object.
MprisPlayer::MprisPlayer(MprisService* service) : QDBusAbstractAdaptor(service), m_service(service)
{}

// Static, so that MprisService announces a change in the same words a property read gives.
QString MprisPlayer::StatusText(bool playing)
{
    return playing ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

QString MprisPlayer::LoopText(bool loop)
{
    return loop ? QStringLiteral("Track") : QStringLiteral("None");
}

QString MprisPlayer::PlaybackStatus() const
{
    return StatusText(m_service->Playing());
}

QString MprisPlayer::LoopStatus() const
{
    return LoopText(m_service->Loop());
}

void MprisPlayer::setLoopStatus(const QString& status)
{
    // A player that repeats one song or none: a whole list's loop is not among its ways.
    if (status == QLatin1String("Track") || status == QLatin1String("None"))
        emit m_service->LoopRequested(status == QLatin1String("Track"));
}

QVariantMap MprisPlayer::Metadata() const
{
    return m_service->Metadata();
}

double MprisPlayer::Volume() const
{
    return m_service->Volume();
}

void MprisPlayer::setVolume(double volume)
{
    // Keeps the request between 0 and 1: a written 1.7 asks for 1.0, and -0.2 for 0.0.
    emit m_service->VolumeRequested(std::clamp(volume, 0.0, 1.0));
}

qlonglong MprisPlayer::Position() const
{
    return m_service->PositionUs();
}

void MprisPlayer::Next()
{
    emit m_service->NextRequested();
}

bool MprisPlayer::CanPlay() const
{
    return m_service->CanPlay();
}

void MprisPlayer::Pause()
{
    // CanPause is false: as MPRIS asks, a pause does nothing (a stop would be no pause).
}

void MprisPlayer::PlayPause()
{
    // Playing is enough by itself, so that the toggle can still stop a song when there is none to
    // start.
    if (m_service->Playing() || m_service->CanPlay())
        emit m_service->PlayPauseRequested();
}

void MprisPlayer::Stop()
{
    emit m_service->StopRequested();
}

void MprisPlayer::Play()
{
    if (m_service->CanPlay())
        emit m_service->PlayRequested();
}

void MprisPlayer::OpenUri(const QString& uri, const QDBusMessage& message)
{
    QString file;
    if (!LocalFileOfUri(uri, &file)) {
        // Keeps Qt from sending its own empty reply after the slot returns, so the error below is
        // the one answer the caller gets.
        message.setDelayedReply(true);
        QDBusConnection::sessionBus().send(message.createErrorReply(
            QDBusError::InvalidArgs,
            QCoreApplication::translate("MprisPlayer", "file: の絶対パスではありません: %1")
                .arg(uri)));
        return;
    }
    emit m_service->OpenRequested(file);
}
