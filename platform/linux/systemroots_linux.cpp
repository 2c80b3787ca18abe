#include "platform/systemroots.h"

#include <QDebug>
#include <QSslConfiguration>

namespace platform {

QList<QSslCertificate> systemRootCertificates()
{
    // The bundles the distributions generate from their stores (Debian and Ubuntu, Fedora and
    // RHEL, openSUSE, Alpine, FreeBSD's port), then the folders the TLS library looks in.
    const RootStoreLayout layout{
        {QStringLiteral("/etc/ssl/certs/ca-certificates.crt"),
         QStringLiteral("/etc/pki/tls/certs/ca-bundle.crt"),
         QStringLiteral("/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"),
         QStringLiteral("/etc/ssl/ca-bundle.pem"), QStringLiteral("/etc/ssl/cert.pem"),
         QStringLiteral("/usr/local/share/certs/ca-root-nss.crt")},
        {QStringLiteral("/etc/ssl/certs"), QStringLiteral("/usr/lib/ssl/certs"),
         QStringLiteral("/usr/share/ssl"), QStringLiteral("/usr/local/ssl"),
         QStringLiteral("/var/ssl/certs"), QStringLiteral("/usr/local/ssl/certs"),
         QStringLiteral("/etc/openssl/certs"), QStringLiteral("/opt/openssl/certs"),
         QStringLiteral("/etc/ssl")}};
    QList<QSslCertificate> roots = readRootStore(layout);
    if (roots.isEmpty()) {
        // A layout not known here: the toolkit's own search, which reads every file it finds.
        qWarning() << "TLS: no root store at the usual places, asking the toolkit";
        roots = QSslConfiguration::systemCaCertificates();
    }
    return roots;
}

} // namespace platform
