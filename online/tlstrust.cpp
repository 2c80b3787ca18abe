#include "online/tlstrust.h"

#include <QDebug>
#include <QFile>
#include <QFutureWatcher>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

namespace TlsTrust {

const char extraCaVariable[] = "QUILLOMAT_EXTRA_CA";

namespace {

// Reading the system store parses a few hundred certificates: done once per process. Setting the
// CA list on a configuration switches off Qt's on-demand loading of the system roots, which is
// why they are taken in explicitly here.
QFuture<QList<QSslCertificate>> systemRootsFuture()
{
    static QMutex lock;
    static QFuture<QList<QSslCertificate>> future;
    static bool started = false;
    QMutexLocker locker(&lock);
    if (!started) {
        future = QtConcurrent::run([] { return QSslConfiguration::systemCaCertificates(); });
        started = true;
    }
    return future;
}

QList<QSslCertificate> systemRoots()
{
    return systemRootsFuture().result();
}

} // namespace

void preloadSystemRoots()
{
    systemRootsFuture();
}

void whenReady(QObject *context, std::function<void()> then)
{
    const QFuture<QList<QSslCertificate>> future = systemRootsFuture();
    if (future.isFinished()) {
        then();
        return;
    }
    auto *watcher = new QFutureWatcher<QList<QSslCertificate>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, then] {
        watcher->deleteLater();
        then();
    });
    watcher->setFuture(future);
}

QList<QSslCertificate> extraCertificates()
{
    const QString path = qEnvironmentVariable(extraCaVariable);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "TLS: cannot read the extra CA bundle" << path << file.errorString();
        return {};
    }
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty())
        qWarning() << "TLS: the extra CA bundle" << path << "holds no PEM certificate";
    return certificates;
}

QList<QSslCertificate> trustedCertificates()
{
    return systemRoots() + extraCertificates();
}

QSslConfiguration configuration(QSsl::SslProtocol protocol)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(protocol);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setCaCertificates(trustedCertificates());
    return config;
}

} // namespace TlsTrust
