/*
 * Gathers root certificates from a root store layout. A bundle that holds at least one certificate
 * ends the search. Only when no bundle gives any does it read the certificate files of every
 * folder. Every certificate passes through appendNew, which keeps a shared set of SHA-256 digests,
 * so the same certificate is added only once.
 */
#include "platform/systemroots.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace platform {

namespace {

// Keeps the first copy of each certificate in file order: a certificate whose SHA-256 digest is
// already in `seen` is skipped.
void appendNew(const QList<QSslCertificate> &found, QSet<QByteArray> *seen,
               QList<QSslCertificate> *roots)
{
    for (const QSslCertificate &certificate : found) {
        const QByteArray digest = certificate.digest(QCryptographicHash::Sha256);
        if (!seen->contains(digest)) {
            seen->insert(digest);
            roots->append(certificate);
        }
    }
}

} // namespace

QList<QSslCertificate> readRootStore(const RootStoreLayout &layout)
{
    QList<QSslCertificate> roots;
    QSet<QByteArray> seen;
    // A bundle is the whole store: the folders beside it hold the same certificates once more.
    for (const QString &bundle : layout.bundles) {
        if (!QFileInfo(bundle).isFile())
            continue;
        appendNew(QSslCertificate::fromPath(bundle, QSsl::Pem), &seen, &roots);
        // An empty or unreadable bundle does not end the search; the loop goes on to the next
        // bundle.
        if (!roots.isEmpty())
            return roots;
        qWarning() << "TLS: the root bundle" << bundle << "holds no PEM certificate";
    }

    QSet<QString> files;
    for (const QString &folder : layout.folders) {
        const QFileInfoList entries = QDir(folder).entryInfoList(
            {QStringLiteral("*.pem"), QStringLiteral("*.crt")}, QDir::Files, QDir::Name);
        for (const QFileInfo &entry : entries) {
            // Hash-named and friendly-named links lead to the same file.
            const QString target = entry.canonicalFilePath();
            // canonicalFilePath is empty for a dangling link, so such entries are skipped, and a
            // file reached by several names is read only once.
            if (target.isEmpty() || files.contains(target))
                continue;
            files.insert(target);
            appendNew(QSslCertificate::fromPath(target, QSsl::Pem), &seen, &roots);
        }
    }
    // Empty when no bundle and no folder gave a certificate.
    return roots;
}

} // namespace platform
