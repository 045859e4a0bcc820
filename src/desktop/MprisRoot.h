/*
 * Declares the adaptor that tells desktop clients who the player is and which files it opens.
 * Fixed abilities are answered inline, the names come from MprisService, and Raise and Quit go
 * back to it as requests.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>

class MprisService;

// org.mpris.MediaPlayer2: who the player is and what it takes.
class MprisRoot : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    explicit MprisRoot(MprisService* service);

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    // The service carries just this adaptor and the player's, so there is no track list interface
    // to point to.
    bool HasTrackList() const { return false; }
    QString Identity() const;
    QString DesktopEntry() const;
    // Goes with MprisPlayer::OpenUri, which answers with an error when no local file can be had
    // from the URI.
    QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList SupportedMimeTypes() const
    {
        return {QStringLiteral("audio/midi"),  QStringLiteral("audio/x-midi"),
                QStringLiteral("audio/x-xmi"), QStringLiteral("audio/x-mus"),
                QStringLiteral("audio/x-hmi"), QStringLiteral("audio/x-hmp"),
                QStringLiteral("audio/x-mids")};
    }

public slots:
    void Raise();
    void Quit();

private:
    MprisService* m_service;
};
