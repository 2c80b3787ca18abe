#include "online/updaterlaunch.h"

#include "common/appglobals.h"
#include "online/checkupgrade.h"
#include "online/machineidentity.h"
#include "platform/ownerpermissions.h"
#include "platform/privateruntimefolder.h"
#include "platform/runtimecompanions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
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

namespace {

// Puts a fresh copy of `from` at `to`. QFile::copy never overwrites: if an old copy could not be
// removed, this fails, and nothing stale is started in place of what this launcher carries.
bool replaceWithCopy(const QString &from, const QString &to)
{
    const QFileInfo previous(to);
    if (previous.exists() || previous.isSymLink()) {
        // A copy left by an earlier update may carry the read-only mark (a resource copied out
        // is read-only), which would stop its removal on Windows.
        platform::makeOwnerWritable(to);
        const bool removed = QFile::remove(to);
        qDebug() << removed;
    }
    if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !QFile::copy(from, to)) {
        qWarning() << "cannot copy" << from << "to" << to;
        return false;
    }
    return true;
}

} // namespace

bool extract(const QString &path)
{
    if (!replaceWithCopy(resourcePath(), path))
        return false;
    if (!platform::makeOwnerOnlyProgram(path)) {
        qWarning() << "cannot make the updater copy runnable:" << path;
        return false;
    }
    // Where the toolkit's libraries live beside the program (Windows), the copy cannot start
    // without them; loading them from the launcher's folder instead would hold files open there
    // that the update is about to replace.
    const QString launcherFolder = QCoreApplication::applicationDirPath();
    const QString copyFolder = QFileInfo(path).absolutePath();
    for (const QString &file : platform::runtimeCompanions(launcherFolder)) {
        if (!replaceWithCopy(launcherFolder + QLatin1Char('/') + file,
                             copyFolder + QLatin1Char('/') + file))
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
