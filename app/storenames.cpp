#include "app/storenames.h"

#include "online/packagefilename.h"
#include "unpack/safeunpacker.h"

#include <QDir>
#include <QFileInfo>

bool StoreNames::isUsablePackageName(const QString &packageName, const QString &storePath,
                                     const QStringList &modelNames)
{
    if (!PackageFileName::isPlain(packageName))
        return false;
    if (packageName.compare(QLatin1String("image"), Qt::CaseInsensitive) == 0 ||
        packageName.startsWith(SafeUnpacker::stagingPrefix(), Qt::CaseInsensitive))
        return false;
    for (const QString &model : modelNames) {
        if (packageName.compare(model + QLatin1String(".exe"), Qt::CaseInsensitive) == 0)
            return false;
    }
    // A plain file of that name is what an earlier download of the address left behind: a body
    // that was no package (a maintenance page), a file cut short by a crash. Its content says
    // nothing, and refusing it would keep the model from ever being installed again, so a new
    // download replaces it. A folder or a link is never something a download wrote.
    // Letter case is ignored here too: on Windows "Data" and "data" are one file.
    const QStringList present = QDir(storePath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                          QDir::Hidden | QDir::System);
    for (const QString &name : present) {
        if (name.compare(packageName, Qt::CaseInsensitive) != 0)
            continue;
        const QFileInfo info(QDir(storePath).filePath(name));
        if (info.isSymLink() || !info.isFile())
            return false;
    }
    return true;
}
