#include "online/updaterlaunch.h"

#include "common/appglobals.h"
#include "online/checkupgrade.h"
#include "online/machineidentity.h"
#include "platform/ownerpermissions.h"
#include "platform/privateruntimefolder.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryFile>

namespace UpdaterLaunch {

QString resourcePath()
{
    return QStringLiteral(":/exe/UpgradeSoftware.exe");
}

QString copyPath(QString *why)
{
    const QString folder = platform::privateRuntimeFolder(why);
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + QStringLiteral("UpgradeSoftware.exe");
}

bool canReplaceLauncher(QString *why)
{
    const QString folder = QCoreApplication::applicationDirPath();
    // Trying is the only answer that holds for read-only mounts and access lists alike; the
    // updater makes the same check before it downloads anything.
    QTemporaryFile probe(folder + QStringLiteral("/.Quillomat-write-check-XXXXXX"));
    if (probe.open())
        return true;
    if (why)
        *why = QStringLiteral("cannot create a file in %1: %2").arg(folder, probe.errorString());
    return false;
}

bool extract(const QString &path)
{
    const QFileInfo previous(path);
    if (previous.exists() || previous.isSymLink()) {
        // A copy left by an earlier update may carry the read-only mark (a resource copied out
        // is read-only), which would stop its removal on Windows.
        platform::makeOwnerWritable(path);
        const bool removed = QFile::remove(path);
        qDebug() << removed;
    }
    // QFile::copy never overwrites: if the old copy could not be removed, this fails, and the
    // stale program is not started in place of the one this launcher carries.
    if (!QFile::copy(resourcePath(), path)) {
        qWarning() << "cannot copy the updater to" << path;
        return false;
    }
    if (!platform::makeOwnerOnlyProgram(path)) {
        qWarning() << "cannot make the updater copy runnable:" << path;
        return false;
    }
    return true;
}

QString collectionLogBody(const QString &equipmentId)
{
    return QStringLiteral("type=2") + QStringLiteral("&collectionName=") +
           AppGlobals::productName() + QStringLiteral("&originVersion=") +
           AppGlobals::versionText() + QStringLiteral("&equipmentId=") + equipmentId;
}

QStringList arguments(const QJsonObject &dataObj)
{
    return {QString::fromUtf8(QJsonDocument(dataObj).toJson(QJsonDocument::Compact)),
            QCoreApplication::applicationFilePath(),
            CheckUpgrade::serviceBaseAddress() +
                QStringLiteral("api/v1/machine/saveCollectionDownloadLog"),
            collectionLogBody(equipmentId())};
}

bool startDetached(const QString &path, const QStringList &arguments)
{
    // startDetached reports success for a file that is there but cannot run only on some
    // platforms; a missing file is caught here so the failure box is shown for it.
    if (!QFileInfo(path).isFile()) {
        qWarning() << "updater copy is gone:" << path;
        return false;
    }
    qint64 pid = 0;
    const bool started = QProcess::startDetached(path, arguments, QString(), &pid);
    qDebug() << "updater start" << path << started << pid;
    return started;
}

} // namespace UpdaterLaunch
