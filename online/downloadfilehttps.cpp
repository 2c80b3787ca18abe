#include "online/downloadfilehttps.h"

#include "common/servicelimits.h"
#include "online/packagefilename.h"
#include "online/tlstrust.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Without a limit the network thread keeps reading while the body waits to be written, and a
// fast link fills memory with it (hundreds of MiB for a large package on loopback). With one,
// the network layer stops reading until we have taken the data.
//
// The size is a narrow optimum found by measurement, not a round number to tune: bench/download
// gave 0.36 x curl's throughput with 16 KiB, 0.81 x with 64 KiB and 0.43 x with 128 KiB. Smaller,
// the network thread stops reading after every few TLS records and waits for this thread to
// take them; larger, the hand-overs between the two threads come in bursts that no longer
// overlap the decryption with the writing to disk (our reading of the figures, not measured
// apart). Run bench/download before and after any change.
constexpr qint64 readBufferBytes = 64 * 1024;

// A package is a program that will be run: it is only ever fetched over a verified TLS channel,
// whatever address the catalogue or a redirect hands us.
bool isHttps(const QUrl &url)
{
    return url.scheme() == QLatin1String("https");
}

} // namespace

DownLoadFileHttps::DownLoadFileHttps(const QString &urlText, const QString &saveDir, QObject *owner)
    : QObject(owner), m_urlText(urlText), m_saveDir(saveDir),
      m_defaultFileName(PackageFileName::defaultName()), m_manager(new QNetworkAccessManager(this)),
      m_owner(owner), m_stallTimer(new QTimer(this))
{
    m_stallTimer->setSingleShot(true);
    m_stallTimer->setInterval(stallTimeoutMs());
    connect(m_stallTimer, &QTimer::timeout, this, &DownLoadFileHttps::transferStalled);
}

int DownLoadFileHttps::stallTimeoutMs()
{
    bool ok = false;
    const int fromTest = qEnvironmentVariableIntValue("QUILLOMAT_TEST_STALL_TIMEOUT_MS", &ok);
    return ok && fromTest > 0 ? fromTest : ServiceLimits::StallTimeoutMs;
}

DownLoadFileHttps::~DownLoadFileHttps()
{
    // The reply dies with the manager; it must not call back into a half-destroyed downloader.
    if (m_reply)
        disconnect(m_reply, nullptr, this, nullptr);
}

bool DownLoadFileHttps::downloadFile()
{
    const QUrl url(m_urlText, QUrl::TolerantMode);
    if (!url.isValid()) {
        const QString reason = m_reply ? m_reply->errorString() : url.errorString();
        qDebug().noquote() << QStringLiteral("Download failed: %1.").arg(reason);
        return false;
    }
    if (!isHttps(url)) {
        qDebug().noquote() << QStringLiteral("Download failed: %1.")
                                  .arg(QStringLiteral(
                                           "refusing a package address that is not https: ") +
                                       url.toDisplayString());
        emit sigDownFailed();
        return false;
    }

    const QString fileName =
        m_fileName.isEmpty() ? PackageFileName::fromUrl(url, m_defaultFileName) : m_fileName;
    if (!PackageFileName::isPlain(fileName)) {
        qDebug().noquote() << QStringLiteral("Download failed: %1.")
                                  .arg(QStringLiteral("the address names no usable file name: ") +
                                       url.toDisplayString());
        emit sigDownFailed();
        return false;
    }

    if (m_saveDir.isEmpty())
        m_saveDir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!QFileInfo(m_saveDir).isDir() && !QDir().mkpath(m_saveDir))
        qDebug().noquote() << QStringLiteral("Cannot create the folder %1.")
                                  .arg(QDir::toNativeSeparators(m_saveDir));

    const QString path = m_saveDir + QLatin1Char('/') + fileName;
    // Removed rather than truncated: another link to the old file keeps its content, and a
    // symbolic link left at this name is not followed.
    const QFileInfo existing(path);
    if ((existing.exists() || existing.isSymLink()) && !QFile::remove(path))
        qDebug().noquote()
            << QStringLiteral("Cannot remove the old file %1.").arg(QDir::toNativeSeparators(path));

    if (!openFileForWrite(path))
        return false;
    startRequest(url);
    return true;
}

bool DownLoadFileHttps::openFileForWrite(const QString &fileName)
{
    auto file = std::make_unique<QFile>(fileName);
    // Unbuffered: each write goes straight to the system, so a full disk shows at once and the
    // body is not copied once more on its way.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qDebug().noquote() << QStringLiteral("Unable to save the file %1: %2.")
                                  .arg(QDir::toNativeSeparators(fileName), file->errorString());
        m_file.reset();
        emit sigDownFailed();
        return false;
    }
    m_file = std::move(file);
    m_bytesWritten = 0;
    // The service decides what is sent, not how much of the user's disk it takes: an answer
    // that would leave less than the reserve free is refused (one that never ends included).
    m_roomBytes = ServiceLimits::writableBytes(fileName);
    return true;
}

void DownLoadFileHttps::startRequest(const QUrl &requestedUrl)
{
    m_url = requestedUrl;
    QNetworkRequest request(m_url);
    request.setSslConfiguration(TlsTrust::configuration(QSsl::SecureProtocols));
    // Redirects are followed here, not by the network layer, so that every hop is checked for
    // https and counted, and the file restarts from its beginning.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Packages are compressed already. With transfer compression the network layer would expand
    // the body behind a length that counts only the compressed bytes (and drops that length), so
    // a small answer could fill the disk; asked for as it is, a body is never more than announced.
    request.setRawHeader("Accept-Encoding", "identity");
    m_reply = m_manager->get(request);
    m_reply->setReadBufferSize(readBufferBytes);
    m_announcedBytes = -1;
    connect(m_reply, &QNetworkReply::finished, this, &DownLoadFileHttps::httpFinished);
    connect(m_reply, &QNetworkReply::metaDataChanged, this,
            &DownLoadFileHttps::httpMetaDataChanged);
    connect(m_reply, &QIODevice::readyRead, this, &DownLoadFileHttps::httpReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this,
            &DownLoadFileHttps::networkReplyProgress);
    m_stallTimer->start();
}

void DownLoadFileHttps::httpMetaDataChanged()
{
    m_stallTimer->start();
    if (!m_reply || !m_writeError.isEmpty())
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_announcedBytes = length.isValid() ? length.toLongLong() : -1;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only a body that will be kept counts; a redirect's few bytes are dropped.
    if (status == 200 && m_announcedBytes > m_roomBytes)
        abortWith(QStringLiteral("the answer announces %1 bytes, more than the %2 bytes the disk "
                                 "can take while keeping %3 bytes free")
                      .arg(m_announcedBytes)
                      .arg(qMax(m_roomBytes, qint64(0)))
                      .arg(ServiceLimits::FreeSpaceReserveBytes));
}

void DownLoadFileHttps::transferStalled()
{
    if (!m_reply || !m_reply->isRunning())
        return;
    abortWith(QStringLiteral("nothing received for %1 s").arg(m_stallTimer->interval() / 1000.0));
}

void DownLoadFileHttps::abortWith(const QString &reason)
{
    if (m_writeError.isEmpty())
        m_writeError = reason;
    m_stallTimer->stop();
    if (m_reply)
        m_reply->abort();
}

void DownLoadFileHttps::httpReadyRead()
{
    m_stallTimer->start();
    if (!m_reply || !m_file || !m_file->isOpen() || !m_writeError.isEmpty())
        return;
    const QByteArray data = m_reply->readAll();
    const qint64 total = m_bytesWritten + data.size();
    // Checked before writing: the bytes beyond a limit never reach the disk.
    if (m_announcedBytes >= 0 && total > m_announcedBytes) {
        abortWith(QStringLiteral("the answer goes on beyond the %1 bytes it announced")
                      .arg(m_announcedBytes));
        return;
    }
    if (total > m_roomBytes) {
        abortWith(QStringLiteral("the answer goes beyond the %1 bytes the disk can take while "
                                 "keeping %2 bytes free")
                      .arg(qMax(m_roomBytes, qint64(0)))
                      .arg(ServiceLimits::FreeSpaceReserveBytes));
        return;
    }
    if (m_file->write(data) != data.size()) {
        // Disk full or the like: nothing more can be stored, so stop the transfer now rather
        // than after the whole body. The abort ends in httpFinished, which reports the failure.
        m_writeError = QStringLiteral("cannot write: ") + m_file->errorString();
        m_reply->abort();
        return;
    }
    m_bytesWritten += data.size();
}

void DownLoadFileHttps::networkReplyProgress(qint64 bytesRead, qint64 totalBytes)
{
    const qreal progress = static_cast<double>(bytesRead) / static_cast<double>(totalBytes);
    emit sigProgress(progress);
    raiseOnOwner("sigProgress", Q_ARG(qreal, progress));
}

void DownLoadFileHttps::httpFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    reply->deleteLater();
    m_stallTimer->stop();

    QString path;
    if (m_file) {
        path = QFileInfo(*m_file).absoluteFilePath();
        // Buffered bytes reach the disk only now; a failure here is a write error like any other.
        if (!m_file->flush() && m_writeError.isEmpty())
            m_writeError = QStringLiteral("cannot write: ") + m_file->errorString();
        m_file->close();
        if (m_file->error() != QFileDevice::NoError && m_writeError.isEmpty())
            m_writeError = QStringLiteral("cannot write: ") + m_file->errorString();
        m_file.reset();
    }

    if (!m_writeError.isEmpty()) {
        failAndRemove(path,
                      QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), m_writeError));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        failAndRemove(path, reply->errorString());
        return;
    }

    const QVariant redirectTarget = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (redirectTarget.isValid()) {
        const QUrl redirectedUrl = m_url.resolved(redirectTarget.toUrl());
        if (!isHttps(redirectedUrl)) {
            failAndRemove(path,
                          QStringLiteral("refusing a redirect to an address that is not https: ") +
                              redirectedUrl.toDisplayString());
            return;
        }
        if (++m_redirectCount > maxRedirects) {
            failAndRemove(path,
                          QStringLiteral("more than %1 redirects in a row").arg(maxRedirects));
            return;
        }
        if (openFileForWrite(path))
            startRequest(redirectedUrl);
        else
            emit sigDownFailed();
        return;
    }

    // Unix lets a file be deleted or replaced while we write to it; the bytes then went nowhere
    // and the download must not be reported as complete.
    const QFileInfo written(path);
    if (!written.isFile() || written.size() != m_bytesWritten) {
        failAndRemove(path, QStringLiteral("the file %1 was removed or changed while downloading")
                                .arg(QDir::toNativeSeparators(path)));
        return;
    }

    emit sigDownloadFinished();
    raiseOnOwner("sigDownloadFinished");
}

void DownLoadFileHttps::failAndRemove(const QString &path, const QString &reason)
{
    if (!path.isEmpty() && (QFileInfo::exists(path) || QFileInfo(path).isSymLink()))
        QFile::remove(path);
    qDebug().noquote() << QStringLiteral("Download failed: %1.").arg(reason);
    emit sigDownFailed();
}

void DownLoadFileHttps::raiseOnOwner(const char *signal, QGenericArgument argument)
{
    if (!m_owner)
        return;
    if (!QMetaObject::invokeMethod(m_owner, signal, Qt::DirectConnection, argument))
        qWarning() << "DownLoadFileHttps: the owner" << m_owner->metaObject()->className()
                   << "has no signal" << signal;
}
