#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class MprisService;
class SingleInstance;
class TZUVOLAMAIN;

// The main window's link to the desktop: files from another start of the program, and the
// media keys and sound applets (MPRIS2 on the session bus). Requests reach the window on a
// later pass of its event loop, so a caller on the bus has its answer at once, and none acts
// once the window has begun to close.
class TDesktopLink : public QObject
{
    Q_OBJECT
public:
    // The program's name on the desktop: its menu entry, its icon, its autostart entry.
    static const QString DesktopId;

    TDesktopLink(TZUVOLAMAIN* window, SingleInstance* instance, QObject* parent = nullptr);
    ~TDesktopLink() override;

    // Files given on the command line, or by another start; none brings the window up.
    void OpenFiles(const QStringList& files);
    void ShowWindow();

    MprisService* Mpris() const { return m_mpris; }

private:
    template <typename Fn> void later(Fn fn);
    void connectMpris();
    void reportPlayer();

    QPointer<TZUVOLAMAIN> m_window;
    MprisService* m_mpris = nullptr;
};
