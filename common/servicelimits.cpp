#include "servicelimits.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace ServiceLimits {

qint64 writableBytes(const QString &path)
{
    // The file or its folder may not exist yet (a download about to be created, a staging folder):
    // walk up to the first ancestor that does, which lies on the same file system.
    QFileInfo info(path);
    QString probe = info.absoluteFilePath();
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe)
            break;
        probe = parent;
    }
    const QStorageInfo storage(probe);
    if (!storage.isValid() || !storage.isReady())
        return -1;
    return storage.bytesAvailable() - FreeSpaceReserveBytes;
}

} // namespace ServiceLimits
