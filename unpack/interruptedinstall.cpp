#include "unpack/interruptedinstall.h"

#include "unpack/safeunpacker.h"
#include "unpack/stagedtreecommit.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <memory>

namespace InterruptedInstall {

QLockFile *lock(const QString &folder, int waitMs)
{
    auto file = std::make_unique<QLockFile>(folder + QStringLiteral("/.quillomat-install.lock"));
    // A lock left by a killed process is taken over at once (its process is gone); one whose
    // holder lives is never stale, however long an install takes.
    file->setStaleLockTime(0);
    if (!file->tryLock(waitMs))
        return nullptr;
    return file.release();
}

bool tidy(const QString &folder, QString *report)
{
    QString ignored;
    QString &what = report ? *report : ignored;
    what.clear();
    if (!QFileInfo(folder).isDir())
        return true;
    const std::unique_ptr<QLockFile> held(lock(folder, 0));
    if (!held) {
        // A folder this user may not write to (a system-wide install) has nothing of ours to
        // tidy either.
        what = QStringLiteral("%1 left alone: another process installs into it, or it is not "
                              "writable")
                   .arg(folder);
        qDebug().noquote() << what;
        return false;
    }
    // First the journal: it names staged files that must not be swept away before they are in
    // place.
    QString recovered;
    const bool ok = StagedTreeCommit::recover(folder, &recovered);
    what = recovered;
    if (!ok)
        return false;

    const QFileInfoList stale = QDir(folder).entryInfoList(
        {SafeUnpacker::stagingPrefix() + QLatin1Char('*')},
        QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : stale) {
        // A link of that name is removed itself; what it points to is never touched.
        const bool removed = entry.isSymLink() || !entry.isDir()
                                 ? QFile::remove(entry.filePath())
                                 : QDir(entry.filePath()).removeRecursively();
        const QString line = QStringLiteral("stale staging folder %1 %2")
                                 .arg(entry.filePath(), removed ? QStringLiteral("removed")
                                                                : QStringLiteral("not removed"));
        qDebug().noquote() << line;
        what += (what.isEmpty() ? QString() : QStringLiteral("; ")) + line;
    }
    return true;
}

} // namespace InterruptedInstall
