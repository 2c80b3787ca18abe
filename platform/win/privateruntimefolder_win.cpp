#include "platform/privateruntimefolder.h"

#include "common/appglobals.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

// Windows gives each user a temporary folder below the profile that only this user (and the
// administrators) may write; the instance lock and the message channel are kernel objects there,
// so this folder only has to hold the updater's copy. That copy takes the DLLs it loads along
// (see runtimeCompanions), so it gets a folder of the program's own: a program started from the
// temporary folder itself would load whatever DLL of a matching name lies there.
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
    const QString own = info.absoluteFilePath() + QLatin1Char('/') + AppGlobals::productName();
    if (!QDir().mkpath(own) || !QFileInfo(own).isDir()) {
        if (whyNot)
            *whyNot =
                QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(own));
        return QString();
    }
    return own;
}

} // namespace platform
