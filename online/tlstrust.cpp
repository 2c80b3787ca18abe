#include "online/tlstrust.h"

#include "platform/systemroots.h"

#include <QDebug>
#include <QFile>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

namespace TlsTrust {

const char extraCaVariable[] = "QUILLOMAT_EXTRA_CA";

namespace {

using Roots = QList<QSslCertificate>;

// Reading the system store parses a hundred and more certificates: done once per process, on a
// pool thread. Setting the CA list on a configuration switches off Qt's on-demand loading of the
// system roots, which is why they are taken in explicitly here. The future exists before the
// reading starts, so that requests can wait for roots that are held back.
struct SystemRoots
{
    QMutex lock;
    QFutureInterface<Roots> promise;
    bool created = false;
    bool started = false;
    bool held = false;
};

SystemRoots &systemRootsState()
{
    static SystemRoots state;
    return state;
}

QFuture<Roots> systemRootsFuture(bool start)
{
    SystemRoots &state = systemRootsState();
    QMutexLocker locker(&state.lock);
    if (!state.created) {
        state.promise.reportStarted();
        state.created = true;
    }
    if (start && !state.started) {
        state.started = true;
        QFutureInterface<Roots> promise = state.promise;
        QtConcurrent::run([promise]() mutable {
            const Roots roots = platform::systemRootCertificates();
            if (roots.isEmpty())
                qWarning() << "TLS: the system has no trusted roots; only QUILLOMAT_EXTRA_CA "
                              "can verify a server";
            promise.reportResult(roots);
            promise.reportFinished();
        });
    }
    return state.promise.future();
}

Roots systemRoots()
{
    return systemRootsFuture(true).result();
}

} // namespace

void holdSystemRoots()
{
    SystemRoots &state = systemRootsState();
    QMutexLocker locker(&state.lock);
    state.held = true;
}

void preloadSystemRoots()
{
    systemRootsFuture(true);
}

void whenReady(QObject *context, std::function<void()> then)
{
    bool held = false;
    {
        SystemRoots &state = systemRootsState();
        QMutexLocker locker(&state.lock);
        held = state.held;
    }
    const QFuture<Roots> future = systemRootsFuture(!held);
    if (future.isFinished()) {
        then();
        return;
    }
    auto *watcher = new QFutureWatcher<Roots>(context);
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
