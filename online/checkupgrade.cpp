#include "online/checkupgrade.h"

#include "common/appglobals.h"
#include "common/servicelimits.h"
#include "online/machineidentity.h"
#include "online/stagedfilesink.h"
#include "online/tlstrust.h"
#include "online/updaterlaunch.h"

#include <QDebug>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMessageBox>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslError>
#include <QSslSocket>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent>

#ifndef QUILLOMAT_SERVICE_HOST_DEFAULT
#define QUILLOMAT_SERVICE_HOST_DEFAULT ""
#endif

namespace {

const char *networkErrorName(QNetworkReply::NetworkError error)
{
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? name : "UnknownNetworkError";
}

QNetworkRequest requestFor(const QUrl &url, QSsl::SslProtocol protocol)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(TlsTrust::configuration(protocol));
    // A redirect answer is an outcome of its own for the service client, never a detour.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// A refused certificate only shows as "SSL handshake failed" in the reply's error text; the
// reasons go to the debug output so that a wrong trust setup can be told from a network fault.
void logTlsErrors(QNetworkReply *reply)
{
    QObject::connect(reply, &QNetworkReply::sslErrors, [reply](const QList<QSslError> &errors) {
        qWarning() << "TLS:" << reply->url().toDisplayString() << errors;
    });
}

// Waits for a transfer in a nested loop. Timers, network events and paints go on; mouse and
// keyboard input waits until the transfer is over, so the user cannot start a second action in
// the middle of this one.
template <typename Sender, typename Signal> void waitForSignal(Sender *sender, Signal signal)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Covers are a few hundred KiB at most; anything far above is not a cover and is refused before
// it can fill memory or disk.
constexpr qint64 kMaxFetchedFileBytes = ServiceLimits::MaxCoverImageBytes;
// What the network layer may hold unread: the body moves to the disk as it arrives.
constexpr qint64 kFetchReadBuffer = 256 * 1024;

} // namespace

CheckUpgrade::CheckUpgrade(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    // Asking loads the TLS library, a good part of a start-up: the line is written once the
    // system roots are in, which has loaded it on a pool thread.
    TlsTrust::whenReady(this, [] {
        qDebug() << QSslSocket::supportsSsl() << QSslSocket::sslLibraryBuildVersionString()
                 << QSslSocket::sslLibraryVersionString();
    });
}

QString CheckUpgrade::serviceBaseAddress()
{
    QString host = qEnvironmentVariable("QUILLOMAT_SERVICE_HOST");
    if (host.isEmpty())
        host = QStringLiteral(QUILLOMAT_SERVICE_HOST_DEFAULT);
    if (host.isEmpty())
        qWarning() << "service host is not set: QUILLOMAT_SERVICE_HOST (environment or build)";
    return QStringLiteral("https://") + host + QLatin1Char('/');
}

QString CheckUpgrade::catalogueQueryPath(const QString &productName, int languageCode)
{
    // The name goes in before the placeholder is filled, exactly as the service expects it.
    const QString path =
        QStringLiteral("api/v1/machine/collectionInfo?type=2&langMark=%1&name=") + productName;
    return path.arg(languageCode == AppGlobals::LanguageChinese ? QStringLiteral("zh")
                                                                : QStringLiteral("en"));
}

void CheckUpgrade::requestCatalogue()
{
    m_replyObj = QJsonObject();
    sendGetRequest(catalogueQueryPath(AppGlobals::productName(), AppGlobals::currentLanguage()));
}

int CheckUpgrade::sendGetRequest(const QString &path)
{
    // Tolerant parsing percent-encodes what a URL cannot hold as is (the spaces of a name);
    // nothing is encoded beforehand.
    const QUrl url(serviceBaseAddress() + path, QUrl::TolerantMode);
    // The first request of a run may come before the system roots are read: it goes out as soon
    // as they are, without holding up the window meanwhile.
    TlsTrust::whenReady(this, [this, url] {
        auto *manager = new QNetworkAccessManager(this);
        QNetworkReply *reply = manager->get(requestFor(url, QSsl::TlsV1_2));
        logTlsErrors(reply);
        connect(reply, &QNetworkReply::finished, this,
                [this, reply]() { handleCatalogueReply(reply); });
        connect(reply, &QNetworkReply::errorOccurred, this, &CheckUpgrade::onRequestError);
        capCatalogueReply(reply);
    });
    return 0;
}

QJsonArray CheckUpgrade::macList() const
{
    return m_macList;
}

void CheckUpgrade::capCatalogueReply(QNetworkReply *reply)
{
    // The whole reply is kept in memory until it ends: a service that never stops sending would
    // grow it until the system kills the launcher. Past the cap the transfer is aborted, which
    // ends it as a failed request.
    const auto check = [reply] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 size =
            qMax(reply->bytesAvailable(), announced.isValid() ? announced.toLongLong() : qint64(0));
        if (size <= ServiceLimits::MaxCatalogueReplyBytes || !reply->isRunning())
            return;
        qWarning().noquote() << QStringLiteral("catalogue reply above %1 bytes (%2): refused")
                                    .arg(ServiceLimits::MaxCatalogueReplyBytes)
                                    .arg(size);
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, check);
    connect(reply, &QNetworkReply::readyRead, reply, check);
}

void CheckUpgrade::handleCatalogueReply(QNetworkReply *reply)
{
    // Freed when control is back in the loop that delivered this reply, so nested waits in the
    // loadOver receivers cannot pull it away from under this function.
    QNetworkAccessManager *manager = reply->manager();
    reply->deleteLater();
    manager->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "POST request error: " << reply->errorString();
        emit loadOver();
        return;
    }
    handleCatalogueBody(reply->readAll());
}

void CheckUpgrade::handleCatalogueBody(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qWarning() << "catalogue reply is not JSON:" << parseError.errorString() << "at"
                   << parseError.offset;
        return;
    }
    m_replyObj = document.object();
    onCatalogueReply();
}

void CheckUpgrade::onCatalogueReply()
{
    if (m_replyObj.isEmpty() || !m_replyObj.contains(QLatin1String("data"))) {
        qWarning() << "catalogue reply has no \"data\": ignored";
        return;
    }
    m_hasData = true;
    const QJsonObject data = m_replyObj.value(QLatin1String("data")).toObject();
    const QJsonValue macList = data.value(QLatin1String("macList"));
    const QJsonValue appList = data.value(QLatin1String("appList"));
    qDebug() << "[@@@@@]" << macList.isArray() << appList.isArray();
    if (macList.isArray())
        m_macList = macList.toArray();

    emit loadOver();

    const QJsonArray launcherEntries = appList.toArray();
    if (!launcherEntries.isEmpty())
        checkLauncherUpdate(launcherEntries.first().toObject());
}

void CheckUpgrade::checkLauncherUpdate(const QJsonObject &launcherEntry)
{
    const QString offered = launcherEntry.value(QLatin1String("version")).toString();
    qDebug() << "[version]" << offered << AppGlobals::versionText();
    // Any difference is offered, older or differently written versions too: the service decides
    // which launcher users should run.
    if (offered == AppGlobals::versionText()) {
        qDebug() << "launcher update: none offered";
        return;
    }

    const QString title = AppGlobals::productName() + tr("软件更新");
    // An updater started there could only fail after its download: say what to do instead.
    QString why;
    if (!UpdaterLaunch::canReplaceLauncher(&why)) {
        qDebug().noquote() << "launcher update: notice only," << why;
        QMessageBox::information(nullptr, title, packageManagerNotice(offered), QMessageBox::Ok);
        return;
    }
    const QMessageBox::StandardButton answer =
        QMessageBox::question(nullptr, title, updateLogText(launcherEntry),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) {
        qDebug() << "launcher update declined";
        return;
    }

    m_dataObj = QJsonObject();
    m_dataObj.insert(QStringLiteral("macName"), AppGlobals::productName());
    if (launcherEntry.contains(QLatin1String("url")))
        m_dataObj.insert(QStringLiteral("pcUrl"), launcherEntry.value(QLatin1String("url")));
    Upgrade_Software_Func(m_dataObj);
}

QString CheckUpgrade::packageManagerNotice(const QString &offeredVersion)
{
    return tr("新版本%1已发布。本软件所在的文件夹不可写入，请通过系统的软件包管理器更新。")
        .arg(offeredVersion);
}

QString CheckUpgrade::updateLogText(const QJsonObject &entry)
{
    const QString wanted =
        AppGlobals::currentLanguage() == 2 ? QStringLiteral("zh") : QStringLiteral("en");
    const QJsonValue logs = entry.value(QLatin1String("updateLog"));
    if (logs.isArray()) {
        for (const QJsonValue &element : logs.toArray()) {
            const QJsonObject log = element.toObject();
            if (log.value(QLatin1String("lang")).toString() == wanted)
                return log.value(QLatin1String("log")).toString();
        }
    }
    return tr("检测到有新版本软件，是否更新？");
}

void CheckUpgrade::Upgrade_Software_Func(QJsonObject m_dataObj)
{
    QString why;
    m_updaterPath = UpdaterLaunch::copyPath(&why);
    if (m_updaterPath.isEmpty())
        qWarning() << "no private folder for the updater copy:" << why;
    if (m_updaterPath.isEmpty() || !UpdaterLaunch::extract(m_updaterPath)) {
        QMessageBox::information(nullptr, tr("提示"), tr("无法运行更新程序"), QMessageBox::Ok);
        return;
    }
    if (m_updaterStart && m_updaterStart->isRunning()) {
        qWarning() << "the updater is being started already";
        return;
    }
    if (!m_updaterStart) {
        m_updaterStart = new QFutureWatcher<bool>(this);
        connect(m_updaterStart, &QFutureWatcher<bool>::finished, this,
                &CheckUpgrade::onUpdaterStartFinished);
    }
    const QString path = m_updaterPath;
    const QJsonObject request = m_dataObj;
    m_updaterStart->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [path, request] {
        // The equipment identity asks the system and may take seconds: not on the GUI thread.
        return UpdaterLaunch::startDetached(path, UpdaterLaunch::arguments(request));
    }));
}

void CheckUpgrade::onUpdaterStartFinished()
{
    if (m_updaterStart->result()) {
        emit closeapp();
        return;
    }
    QMessageBox::information(nullptr, tr("提示"), tr("运行更新程序失败"), QMessageBox::Ok);
}

void CheckUpgrade::saveDownloadLog(const QString &macName, const QString &originVersion)
{
    // The service reads the values as they are: no percent-encoding, whatever they hold.
    const QString body = QStringLiteral("type=2") + QStringLiteral("&macName=") + macName +
                         QStringLiteral("&originVersion=") + originVersion +
                         QStringLiteral("&equipmentId=") + equipmentId();

    const QUrl url(serviceBaseAddress() + QStringLiteral("api/v1/machine/saveDownloadLog"),
                   QUrl::TolerantMode);
    QNetworkRequest request = requestFor(url, QSsl::SecureProtocols);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));

    // The support log keeps only the start of the machine identity in it.
    qDebug().noquote() << "download log:" << body;
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.post(request, body.toUtf8());
    logTlsErrors(reply);
    waitForSignal(reply, &QNetworkReply::finished);

    if (reply->error() != QNetworkReply::NoError)
        qDebug() << networkErrorName(reply->error()) << reply->errorString();
    qDebug() << "[DownloadPostRequest---REV]" << reply->readAll();
    delete reply;
}

int CheckUpgrade::fetchToFile(const QString &urlText, const QString &filePath)
{
    const QUrl url(urlText, QUrl::TolerantMode);
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(requestFor(url, QSsl::SecureProtocols));
    logTlsErrors(reply);
    reply->setReadBufferSize(kFetchReadBuffer);

    StagedFileSink sink(filePath, kMaxFetchedFileBytes);
    const auto isOk = [reply] {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    };
    // Only the body of a 200 is kept; any other answer's body is read and dropped.
    const auto takeBody = [&] {
        const QByteArray piece = reply->readAll();
        if (!isOk() || sink.failed())
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!sink.expect(length.isValid() ? length.toLongLong() : -1) || !sink.append(piece))
            reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, takeBody);
    connect(reply, &QNetworkReply::readyRead, reply, takeBody);
    waitForSignal(&manager, &QNetworkAccessManager::finished);
    if (!sink.failed())
        takeBody();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        qWarning() << "fetchToFile:" << url.toDisplayString() << "status" << status
                   << reply->errorString();
        delete reply;
        return -1;
    }
    // Only the status counts: a body cut off after a 200 is kept as far as it came.
    if (reply->error() != QNetworkReply::NoError && !sink.failed())
        qWarning() << "fetchToFile:" << url.toDisplayString()
                   << "ended early:" << reply->errorString();
    delete reply;
    if (sink.failed() || !sink.commit()) {
        qWarning() << "fetchToFile: not written to" << filePath << "-" << sink.errorString();
        return -2;
    }
    return 0;
}

void CheckUpgrade::onRequestError(QNetworkReply::NetworkError error)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    qDebug() << "Error:" << networkErrorName(error) << reply->errorString();
    // The reply is not released here: Qt delivers the error and the end of the transfer as
    // separate events, and a deletion queued now can run between them, so the end would never
    // arrive and the catalogue exchange would hang without loadOver. The handler of the end of
    // the transfer releases it.
}
