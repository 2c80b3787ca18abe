#include "app/storenames.h"

#include "online/packagefilename.h"
#include "unpack/safeunpacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool looksLikePackage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    // A local file header, or the end record of an archive without entries.
    return head == QByteArray("PK\x03\x04", 4) || head == QByteArray("PK\x05\x06", 4);
}

} // namespace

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
    // Letter case is ignored here too: on Windows "Data" and "data" are one file.
    const QStringList present = QDir(storePath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                          QDir::Hidden | QDir::System);
    for (const QString &name : present) {
        if (name.compare(packageName, Qt::CaseInsensitive) != 0)
            continue;
        const QFileInfo info(QDir(storePath).filePath(name));
        if (info.isSymLink() || !info.isFile() || !looksLikePackage(info.filePath()))
            return false;
    }
    return true;
}
