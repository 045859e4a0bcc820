/*
 * Lets a later start pass its files to the copy already running. start() looks at the socket path,
 * tries to hand over, and only when nobody answers clears the path and listens itself. In the
 * listening copy, receive() collects each message, answers with one byte and emits filesReceived.
 * message() and receive() must agree on the layout, so a change to one needs the other.
 */
#include "SingleInstance.h"

#include "PathCodec.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kMagic = "zuvola-open/1\n";
// Limits the length a sender may announce, so that a connection can't make this copy gather more
// than 16 MiB of names.
constexpr qint64 kMaxMessage = 16 * 1024 * 1024;
// Holds for each single wait, so a hand-over made of several can take longer.
constexpr int kTimeoutMs = 5000;

// The message: magic, length, then each file's bytes followed by a zero byte (no file name
// holds one).
QByteArray message(const QStringList& files)
{
    // "/a" and "/bc" make a body of 3 + 4 = 7 bytes; with 14 of magic and a big-endian length of 4
    // the message has 25. No files make an empty body, which is still sent.
    QByteArray body;
    for (const QString& f : files)
        body += encodePath(f) + '\0';
    QByteArray m = kMagic;
    QDataStream(&m, QIODevice::Append) << quint32(body.size());
    return m + body;
}

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative runtime folder would depend on where the program was started. The temporary
    // folder is shared between users, so there the name carries the user's id.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        m_path = runtime + QLatin1Char('/') + name + QStringLiteral(".socket");
    else
        m_path = QDir::tempPath() + QLatin1Char('/') + name + QLatin1Char('-') +
                 QString::number(::getuid()) + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

bool SingleInstance::trusted() const
{
    struct stat st;
    // lstat looks at a link itself, not its target, so a link is refused as no socket. A missing
    // path is accepted: the first start finds none.
    if (::lstat(encodePath(m_path).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

SingleInstance::Outcome SingleInstance::start(const QStringList& files)
{
    // Two tries: a copy starting at the same moment may take the socket between the two.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!trusted())
            return Alone;
        if (handOver(files))
            return HandedOver;
        // Looked at again because the hand-over may have waited for seconds, and the next step
        // removes what is at the path.
        if (!trusted())
            return Alone;
        // Nobody answers: a killed copy left its socket behind.
        QLocalServer::removeServer(m_path);
        if (listen())
            return Listening;
    }
    return Alone;
}

bool SingleInstance::handOver(const QStringList& files)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    socket.write(message(files));
    // write() only fills a buffer, and these waits send it without an event loop.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kTimeoutMs))
            return false;
    // The running copy answers once it has the files; a copy that hangs has them all the same.
    socket.waitForReadyRead(kTimeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    auto* server = new QLocalServer(this);
    // Takes effect when the socket is made, so it must come before listen().
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_path)) {
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::receive);
    return true;
}

void SingleInstance::receive()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Peeking leaves the bytes in place, so each readyRead sees the message from its
            // start, however it was split up.
            const QByteArray got = socket->peek(socket->bytesAvailable());
            const qsizetype header = kMagic.size() + 4;
            // Compares as much of the magic as has come: "zuv" passes and waits for more, while
            // "abc" ends the connection at once.
            if (!kMagic.startsWith(got.left(kMagic.size()))) {
                socket->abort();
                return;
            }
            if (got.size() < header)
                return; // the rest is on its way
            quint32 length = 0;
            QDataStream(got.mid(kMagic.size(), 4)) >> length;
            if (length > kMaxMessage) {
                socket->abort();
                return;
            }
            // For a length of 7 this waits until 14 + 4 + 7 = 25 bytes are there.
            if (got.size() < header + qsizetype(length))
                return;
            const QByteArray body = socket->read(header + length).mid(header);
            QStringList files;
            // The zero after the last name leaves an empty piece at the end of the split, which is
            // skipped; an empty body gives an empty list.
            for (const QByteArray& name : body.split('\0'))
                if (!name.isEmpty())
                    files << decodePath(name);
            socket->write("\x06");
            // Closes only after the answer written above has gone out.
            socket->disconnectFromServer();
            emit filesReceived(files);
        });
    }
}
