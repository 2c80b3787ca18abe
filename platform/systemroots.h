#pragma once

#include <QList>
#include <QSslCertificate>
#include <QStringList>

// The operating system's trusted root certificates.
namespace platform {

// Where a system keeps its roots as files: bundles, each holding the whole store, and folders of
// single certificate files (with links between them).
struct RootStoreLayout
{
    QStringList bundles;
    QStringList folders;
};

// The first bundle that exists, or when there is none, the "*.pem" and "*.crt" files of the
// folders. Every certificate comes once, however many files or links lead to it.
QList<QSslCertificate> readRootStore(const RootStoreLayout &layout);

// The system's roots, read once per call; empty when the system has none where it is looked for.
QList<QSslCertificate> systemRootCertificates();

} // namespace platform
