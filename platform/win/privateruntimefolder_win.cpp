#include "platform/privateruntimefolder.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

// Windows gives each user a temporary folder below the profile that only this user (and the
// administrators) may write; the instance lock and the message channel are kernel objects there,
// so this folder only has to hold the updater's copy.
QString privateRuntimeFolder(QString *whyNot)
{
    const QString temp = QDir::tempPath();
    const QFileInfo info(temp);
    if (!info.isDir() || !info.isWritable()) {
        if (whyNot)
            *whyNot = QStringLiteral("the temporary folder %1 is not a writable folder")
                          .arg(QDir::toNativeSeparators(temp));
        return QString();
    }
    return info.absoluteFilePath();
}

} // namespace platform
