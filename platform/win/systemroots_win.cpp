#include "platform/systemroots.h"

#include <QSslConfiguration>

namespace platform {

QList<QSslCertificate> systemRootCertificates()
{
    // The store is the system's certificate service, not files: the toolkit asks it.
    return QSslConfiguration::systemCaCertificates();
}

} // namespace platform
