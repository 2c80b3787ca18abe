#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QFile;
class QTimer;
class QNetworkAccessManager;

// Downloads one file over HTTPS into a folder, streaming the body to disk as it arrives.
//
// The owner (the window showing the download) must declare the signals sigProgress(qreal) and
// sigDownloadFinished(); the downloader raises them by name next to its own, so it needs no
// knowledge of the owner's class. The owner connects sigDownFailed itself.
class DownLoadFileHttps : public QObject
{
    Q_OBJECT

public:
    DownLoadFileHttps(const QString &urlText, const QString &saveDir, QObject *owner);
    ~DownLoadFileHttps() override;

    // True when the request has been sent; false when nothing was started (sigDownFailed has
    // then been emitted already, unless the address itself was unusable).
    bool downloadFile();

    // Stores the file under this plain name instead of the one taken from the address. For a
    // caller that must not touch a file the user keeps under the package's name.
    void setFileName(const QString &fileName) { m_fileName = fileName; }

    // Redirects followed in a row before the download counts as failed.
    static constexpr int maxRedirects = 10;

    // How long a transfer may receive nothing before it counts as failed:
    // ServiceLimits::StallTimeoutMs, or, for tests that cannot wait a minute, the milliseconds
    // in the environment variable QUILLOMAT_TEST_STALL_TIMEOUT_MS.
    static int stallTimeoutMs();

signals:
    void sigProgress(qreal progress);
    void sigDownloadFinished();
    void sigDownFailed();

private slots:
    void httpFinished();
    void httpMetaDataChanged();
    void transferStalled();
    void httpReadyRead();
    void networkReplyProgress(qint64 bytesRead, qint64 totalBytes);

private:
    bool openFileForWrite(const QString &fileName);
    void startRequest(const QUrl &requestedUrl);
    void failAndRemove(const QString &path, const QString &reason);
    // Aborts the transfer; httpFinished then reports the failure with this reason.
    void abortWith(const QString &reason);
    void raiseOnOwner(const char *signal, QGenericArgument argument = QGenericArgument());

    QString m_urlText;
    QString m_saveDir;
    QString m_defaultFileName;
    QString m_fileName;
    QUrl m_url;
    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QFile> m_file;
    QObject *m_owner = nullptr;

    int m_redirectCount = 0;
    qint64 m_bytesWritten = 0;
    // Length the server announced for the current answer; -1 when it announced none.
    qint64 m_announcedBytes = -1;
    // What the file system may take while keeping its reserve free, measured at each request.
    qint64 m_roomBytes = 0;
    QTimer *m_stallTimer = nullptr;
    // Set when the disk refused the body or the answer broke a limit; the transfer is then
    // aborted and counts as failed.
    QString m_writeError;
};
