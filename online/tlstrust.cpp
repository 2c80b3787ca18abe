#include "online/tlstrust.h"

#include <QDebug>
#include <QFile>

namespace TlsTrust {

const char extraCaVariable[] = "QUILLOMAT_EXTRA_CA";

namespace {

// Reading the system store parses a few hundred certificates: done once per process. Setting the
// CA list on a configuration switches off Qt's on-demand loading of the system roots, which is
// why they are taken in explicitly here.
const QList<QSslCertificate> &systemRoots()
{
    static const QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
    return roots;
}

} // namespace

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
