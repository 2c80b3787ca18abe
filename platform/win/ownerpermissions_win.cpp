#include "platform/ownerpermissions.h"

#include <QFile>

namespace platform {

// Windows knows no owner bits: Qt maps a write permission onto clearing the read-only attribute,
// which is all these steps are for there.
bool makeOwnerWritable(const QString &path)
{
    return QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOwner |
                                           QFile::WriteOwner | QFile::ReadOther |
                                           QFile::WriteOther);
}

bool makeOwnerExecutable(const QString &path)
{
    return QFile::exists(path);
}

bool makeOwnerOnlyProgram(const QString &path)
{
    return makeOwnerWritable(path);
}

} // namespace platform
