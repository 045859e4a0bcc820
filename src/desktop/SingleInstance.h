#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// One running copy per user: the first start listens on a local socket in the user's runtime
// folder (the temporary folder without one); a later start hands its files to it and ends.
// A socket path that is no socket, or that another user owns, is never trusted: the copy then
// neither hands over nor listens, and says nothing.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum Outcome
    {
        HandedOver, // a running copy took the files: this one ends
        Listening,  // this is the running copy now
        Alone,      // runs without either
    };
    // With the application object made: the running copy's socket needs its event loop.
    Outcome start(const QStringList& files);
    QString socketPath() const { return m_path; }

signals:
    // Files from a later start, in the order given; none: bring the window up.
    void filesReceived(const QStringList& files);

private:
    bool trusted() const;
    bool handOver(const QStringList& files);
    bool listen();
    void receive();

    QString m_path;
    QLocalServer* m_server = nullptr;
};
