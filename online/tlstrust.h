#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <functional>

// The one place that decides which servers the program trusts. Every request it makes takes its
// TLS configuration from here: the peer is always verified, against the system's roots plus the
// PEM bundle named by the environment variable QUILLOMAT_EXTRA_CA (a private service
// authority, as the local stand-in uses). Nothing in the program ignores SSL errors.
namespace TlsTrust {

// Name of the environment variable holding the extra PEM bundle.
extern const char extraCaVariable[];

// Configuration for one request. The service client asks for QSsl::TlsV1_2 exactly; the file
// downloads leave the version open (QSsl::SecureProtocols).
QSslConfiguration configuration(QSsl::SslProtocol protocol = QSsl::SecureProtocols);

// The certificates configuration() trusts: system roots first, then the extra bundle.
QList<QSslCertificate> trustedCertificates();

// Starts reading the system store on a pool thread. Safe to call more than once.
void preloadSystemRoots();

// From now on only preloadSystemRoots() or a request that needs the roots at once starts the
// reading: whenReady() waits for it. A program calls this before its first window, so that the
// reading does not compete with building it, and starts it once the window has painted.
void holdSystemRoots();

// Runs `then` on context's thread once the system roots are loaded: at once when they are, else
// from the event loop (dropped if context is destroyed first). Starts the reading unless it is
// held.
void whenReady(QObject *context, std::function<void()> then);

// Certificates of the extra bundle, read afresh; empty (with a warning) when the variable is set
// but the file cannot be read or holds no certificate.
QList<QSslCertificate> extraCertificates();

} // namespace TlsTrust
