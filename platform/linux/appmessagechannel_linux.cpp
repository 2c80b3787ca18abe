/*
 * The Linux side of AppMessageChannel: a non-blocking Unix stream socket bound at the path
 * appmessage::socketPath() gives for the title, watched by a QSocketNotifier on this object's
 * thread. listen() binds, replacing a socket file only when a connect to it is refused, and
 * records the file's device and inode so that close() unlinks only that file. acceptPending()
 * takes every queued connection and wraps each in a read-only QLocalSocket kept in m_pending with
 * its own time limit. readFrom() appends bytes up to the cap, and finish() removes the entry,
 * tears the connection down and emits the payload; its lookup makes any second call for the same
 * connection do nothing.
 */
#include "platform/appmessagechannel.h"

#include "platform/linux/appmessagefolder.h"

#include <QDebug>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

sockaddr_un addressOf(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the terminating zero along with the name, so sun_path is a complete C string.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
    return address;
}

enum class Occupant
{
    None,
    Live,
    Stale,
    Unknown
};

// Who holds the socket file at `path`. Only a refused connection proves that no launcher is
// behind it; a full backlog or any other doubt counts as someone being there.
Occupant occupantOf(const QByteArray &path, QString *why)
{
    struct stat info;
    if (lstat(path.constData(), &info) != 0)
        return errno == ENOENT ? Occupant::None : Occupant::Unknown;
    if (!S_ISSOCK(info.st_mode)) {
        *why = QStringLiteral("not a socket");
        return Occupant::Unknown;
    }
    // Non-blocking, so a listener whose backlog is full answers EAGAIN at once instead of stalling
    // the probe; that case counts as Live.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return Occupant::Unknown;
    const sockaddr_un address = addressOf(path);
    const int result = connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int error = errno;
    ::close(probe);
    if (result == 0 || error == EAGAIN || error == EINPROGRESS)
        return Occupant::Live;
    if (error == ECONNREFUSED)
        return Occupant::Stale;
    *why = QString::fromLocal8Bit(std::strerror(error));
    // ENOENT after a successful lstat means the file vanished in between; None lets the caller
    // simply bind again.
    return error == ENOENT ? Occupant::None : Occupant::Unknown;
}

} // namespace

AppMessageChannel::AppMessageChannel(QObject *parent) : QObject(parent) {}

AppMessageChannel::~AppMessageChannel()
{
    close();
}

bool AppMessageChannel::listen(const QString &title)
{
    close();
    // Stores the reason and returns false, so each failure path ends in one return.
    auto refuse = [this](const QString &reason) {
        m_error = reason;
        qWarning() << "application messages: not listening:" << reason;
        return false;
    };

    std::string pathText;
    std::string folderError;
    if (!appmessage::socketPath(title.toStdString(), true, &pathText, &folderError))
        return refuse(QString::fromStdString(folderError));
    const QByteArray path = QByteArray::fromStdString(pathText);

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return refuse(QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    // Linux gives the socket file the mode of the unbound socket: user-only from the start.
    fchmod(fd, 0600);
    const sockaddr_un address = addressOf(path);
    auto bindTo = [&] {
        return bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    };
    // bind() never replaces an existing file, so a live launcher's socket cannot be taken over
    // here; only a socket nobody answers on any more is removed and bound afresh.
    bool bound = bindTo();
    // Example: a launcher that crashed leaves its socket file, so bind fails with EADDRINUSE. The
    // probe gets ECONNREFUSED, which means Stale, so the file is unlinked and the bind is tried
    // once more.
    if (!bound && errno == EADDRINUSE) {
        QString why;
        switch (occupantOf(path, &why)) {
        case Occupant::Live:
            ::close(fd);
            return refuse(
                QStringLiteral("another launcher answers on %1").arg(QFile::decodeName(path)));
        case Occupant::Unknown:
            ::close(fd);
            return refuse(QStringLiteral("%1 is in the way (%2); left alone")
                              .arg(QFile::decodeName(path), why));
        case Occupant::Stale:
            qDebug() << "application messages: replacing the socket of a launcher that ended:"
                     << QFile::decodeName(path);
            unlink(path.constData());
            break;
        case Occupant::None:
            break;
        }
        // For None the file was already gone, so the second bind runs without an unlink.
        bound = bindTo();
    }
    if (!bound) {
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
        return refuse(QStringLiteral("cannot bind %1: %2").arg(QFile::decodeName(path), reason));
    }
    chmod(path.constData(), 0600);
    struct stat info;
    // The lstat taken after listen() identifies the file this process created; on failure that
    // file is removed again before refusing.
    if (::listen(fd, 16) != 0 || lstat(path.constData(), &info) != 0) {
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        unlink(path.constData());
        ::close(fd);
        return refuse(
            QStringLiteral("cannot listen on %1: %2").arg(QFile::decodeName(path), reason));
    }

    m_listenFd = fd;
    m_path = path;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_error.clear();
    // The listening descriptor turns readable when connections wait, which starts acceptPending().
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &AppMessageChannel::acceptPending);
    qDebug() << "application messages: listening on" << QFile::decodeName(path);
    return true;
}

void AppMessageChannel::close()
{
    // keys() is a copy, so removing entries inside the loop is allowed; deleteLater() lets close()
    // run from within a connection's own signal.
    for (QLocalSocket *connection : m_pending.keys()) {
        m_pending.remove(connection);
        connection->abort();
        connection->deleteLater();
    }
    if (m_listenFd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    // Removed while still bound: nobody else can have put a socket of theirs there meanwhile.
    struct stat info;
    // If the path now names a different file (another device or inode), that file belongs to
    // someone else and is left in place.
    if (lstat(m_path.constData(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode)
        unlink(m_path.constData());
    ::close(m_listenFd);
    m_listenFd = -1;
    m_path.clear();
}

bool AppMessageChannel::isListening() const
{
    return m_listenFd >= 0;
}

QString AppMessageChannel::errorString() const
{
    return m_error;
}

QString AppMessageChannel::socketPath() const
{
    return QFile::decodeName(m_path);
}

void AppMessageChannel::acceptPending()
{
    for (;;) {
        // Accepts until the queue is empty (EAGAIN), since one notifier activation may stand for
        // several waiting senders.
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                qWarning() << "application messages: accept failed:" << strerror(errno);
            return;
        }
        auto *connection = new QLocalSocket(this);
        if (!connection->setSocketDescriptor(fd, QLocalSocket::ConnectedState,
                                             QIODevice::ReadOnly)) {
            qWarning() << "application messages: cannot take a connection:"
                       << connection->errorString();
            ::close(fd);
            delete connection;
            continue;
        }
        m_pending.insert(connection, QByteArray());
        // A sender that never closes gets no more than the time limit.
        auto *limit = new QTimer(connection);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, this, [this, connection] {
            qDebug() << "application messages: sender did not close within" << messageTimeLimitMs
                     << "ms; taking what arrived";
            finish(connection);
        });
        limit->start(messageTimeLimitMs);
        connect(connection, &QLocalSocket::readyRead, this,
                [this, connection] { readFrom(connection); });
        connect(connection, &QLocalSocket::disconnected, this, [this, connection] {
            readFrom(connection);
            finish(connection);
        });
        // Data or the close may have arrived before the signals were connected.
        readFrom(connection);
        // A sender that already closed emits no disconnected signal later, so it is finished here.
        // The contains() check covers a readFrom() above that already finished it at the cap.
        if (m_pending.contains(connection) && connection->state() != QLocalSocket::ConnectedState)
            finish(connection);
    }
}

void AppMessageChannel::readFrom(QLocalSocket *connection)
{
    auto pending = m_pending.find(connection);
    if (pending == m_pending.end())
        return;
    // Reads at most what is left under the cap. Example: with 60000 bytes held, at most 5536 more
    // are read; reaching 65536 finishes the message.
    const qint64 room = maxMessageBytes - pending->size();
    pending->append(connection->read(room));
    if (pending->size() >= maxMessageBytes) {
        qDebug() << "application messages: message cut at" << maxMessageBytes << "bytes";
        finish(connection);
    }
}

void AppMessageChannel::finish(QLocalSocket *connection)
{
    auto pending = m_pending.find(connection);
    if (pending == m_pending.end())
        return;
    QByteArray payload = *pending;
    m_pending.erase(pending);
    // Drops the connection's signal links to this object before abort(). Any signal that still
    // reaches readFrom() or finish() meets the failed lookup and returns.
    connection->disconnect(this);
    connection->abort();
    connection->deleteLater();

    if (payload.isEmpty())
        return; // a launcher checking whether this one is alive
    // Example: "close\0xyz" is delivered as "close".
    const int zero = payload.indexOf('\0');
    if (zero >= 0)
        payload.truncate(zero);
    emit messageReceived(payload);
}
