#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

// Receives the text messages a started model application sends to the launcher (its "close"
// or "not_support_model"). On Linux the launcher listens on a local socket named exactly after
// its window title, in the user's private runtime folder (platform::privateRuntimeFolder():
// $XDG_RUNTIME_DIR, else a folder of mode 0700 under the user's own home); the socket
// is user-only. A sender connects, writes the UTF-8 text and closes. Each message is bounded: at
// most maxMessageBytes, at most messageTimeLimitMs from connection to end; what arrived by then
// counts, cut at the first zero byte. Messages are delivered on the thread this object lives in
// (the GUI thread).
class AppMessageChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxMessageBytes = 64 * 1024;
    static constexpr int messageTimeLimitMs = 2000;

    explicit AppMessageChannel(QObject *parent = nullptr);
    ~AppMessageChannel() override;

    // Starts listening for messages to the launcher titled `title`. Refuses (false, reason in
    // errorString() and the debug output) when another live launcher already answers under that
    // title, when the folder is unsafe, or when the title cannot name a file. A socket file left
    // behind by a launcher that died is replaced.
    bool listen(const QString &title);
    void close();
    bool isListening() const;
    QString errorString() const;
    // Where the socket lives; empty when not listening.
    QString socketPath() const;

signals:
    // One message's bytes, up to its first zero byte. Connections that send nothing at all
    // (another launcher checking whether this one is alive) deliver nothing.
    void messageReceived(const QByteArray &payload);

private:
    void acceptPending();
    void readFrom(QLocalSocket *connection);
    void finish(QLocalSocket *connection);

    int m_listenFd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_path;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    QString m_error;
    QHash<QLocalSocket *, QByteArray> m_pending;
};
