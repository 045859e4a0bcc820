#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

// A media player on the session bus as MPRIS2 describes it (org.mpris.MediaPlayer2 and its
// .Player), so that the desktop's media keys and sound applets reach the program. The owner
// tells it the player's state; what the bus asks for comes back as the signals below.
class MprisService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kPath = "/org/mpris/MediaPlayer2";

    explicit MprisService(QObject* parent = nullptr);
    ~MprisService() override;

    // Takes org.mpris.MediaPlayer2.<name> (with .instance<pid> when another copy holds it).
    // Without a session bus: false, and nothing said.
    bool Register(const QString& name, const QString& identity, const QString& desktopEntry);
    QString ServiceName() const { return m_serviceName; }

    // The player's state; each change is announced with PropertiesChanged.
    void SetPlaying(bool playing);
    void SetLoop(bool loop);
    void SetVolume(double volume);
    // Whether a play would find a song (CanPlay); false turns Play and PlayPause away while
    // stopped.
    void SetCanPlay(bool canPlay);
    // A song began: lengthUs 0 when unknown. A new start of the same song is a new track. Its
    // title is the song's own, else the file's name without its extension.
    void StartTrack(const QString& path, qint64 lengthUs, const QString& title = {});

    // For the interfaces.
    QString Identity() const { return m_identity; }
    QString DesktopEntry() const { return m_desktopEntry; }
    bool Playing() const { return m_playing; }
    bool Loop() const { return m_loop; }
    bool CanPlay() const { return m_canPlay; }
    double Volume() const { return m_volume; }
    QVariantMap Metadata() const { return m_metadata; }
    qint64 PositionUs() const;

signals:
    void RaiseRequested();
    void QuitRequested();
    void PlayRequested();
    void PlayPauseRequested();
    void StopRequested();
    void NextRequested();
    // An absolute local file name, byte for byte.
    void OpenRequested(const QString& file);
    void LoopRequested(bool loop);
    void VolumeRequested(double volume);

private:
    void announce(const QString& interface, const QVariantMap& changed);

    std::optional<QDBusConnection> m_bus;
    QString m_serviceName;
    QString m_identity, m_desktopEntry;
    bool m_playing = false;
    bool m_loop = false;
    bool m_canPlay = true;
    double m_volume = 1.0;
    QVariantMap m_metadata;
    quint64 m_tracks = 0;
    QElapsedTimer m_started;
};
