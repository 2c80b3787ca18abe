#include "platform/supportlogfolder.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

QString supportLogFolder()
{
    // The generic data location is the local (not roaming) application data folder on Windows:
    // logs belong to this machine.
    const QString local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (local.isEmpty())
        return QString();
    return QDir::cleanPath(local + QStringLiteral("/Quillomat/logs"));
}

} // namespace platform
