#include "updater/launcherreplacement.h"

#include "platform/ownconsolestart.h"
#include "platform/ownerpermissions.h"
#include "unpack/interruptedinstall.h"
#include "unpack/safeunpacker.h"
#include "unpack/testpause.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>

#include <memory>

namespace LauncherReplacement {

QString installFolder(const QString &oldProgram)
{
    return QFileInfo(oldProgram).absolutePath();
}

bool checkInstallFolder(const QString &oldProgram, QString *why)
{
    const QString folder = installFolder(oldProgram);
    if (!QFileInfo(folder).isDir()) {
        *why = QStringLiteral("%1 is not a folder").arg(folder);
        return false;
    }
    // Trying is the only answer that holds for read-only mounts and access lists alike.
    QTemporaryFile probe(folder + QStringLiteral("/.UpgradeSoftware-write-check-XXXXXX"));
    if (!probe.open()) {
        *why = QStringLiteral("cannot create a file in %1: %2").arg(folder, probe.errorString());
        return false;
    }
    return true;
}

QString programPath(const QString &folder, const QString &name)
{
    QString program = folder + QLatin1Char('/') + name;
    if (!name.contains(QLatin1String(".exe")))
        program += QStringLiteral(".exe");
    return program;
}

bool install(const QString &packagePath, const QString &folder, const QString &name, QString *why)
{
    // A package copied from elsewhere may be marked read-only; only the owner's bits are added.
    platform::makeOwnerWritable(packagePath);

    // Held from the first staged file to the end of the commit: a launcher started meanwhile
    // must not sweep the staging folder away or recover a commit that is still running.
    const std::unique_ptr<QLockFile> held(InterruptedInstall::lock(folder, 10000));
    if (!held) {
        *why = QStringLiteral("another process is installing into %1").arg(folder);
        return false;
    }
    SafeUnpacker unpacker(packagePath, folder);
    if (!unpacker.extract()) {
        *why = unpacker.errorString();
        return false;
    }
    // A package without the launcher would leave the user with nothing to start.
    const QString program = QFileInfo(programPath(folder, name)).fileName();
    const QFileInfo staged(unpacker.stagedPath(program));
    if (!staged.isFile() || staged.isSymLink()) {
        *why = QStringLiteral("the package holds no %1").arg(program);
        return false;
    }
    // Runnable before it takes the old program's name: after a kill during the commit, the
    // program the next start finds must start, whoever finishes the commit.
    if (!platform::makeOwnerExecutable(staged.filePath()))
        qWarning() << "cannot give the owner execute permission on" << staged.filePath();
    TestPause::at("extracted");
    if (!unpacker.commit()) {
        *why = unpacker.errorString();
        return false;
    }
    return true;
}

bool startProgram(const QString &program, const QString &folder)
{
    if (!QFileInfo(program).isFile()) {
        qWarning() << "no program at" << program;
        return false;
    }
    if (!platform::makeOwnerExecutable(program))
        qWarning() << "cannot give the owner execute permission on" << program;
    qint64 pid = 0;
    const bool started = platform::startWithOwnConsole(program, QStringList(), folder, &pid);
    qDebug() << "started" << program << started << pid;
    return started;
}

} // namespace LauncherReplacement
