// libFuzzer target for the package unpacker: every input is written out as a package and unpacked
// into a fresh folder. Whatever it holds, nothing may land outside that folder, and a refused
// package must leave the folder empty (no staging left behind).

#include "unpack/safeunpacker.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir root;
    if (!root.isValid())
        std::abort();
    const QString package = root.filePath(QStringLiteral("package.zip"));
    const QString outside = root.filePath(QStringLiteral("outside"));
    const QString destination = root.filePath(QStringLiteral("store"));
    QDir(destination).removeRecursively();
    QDir(outside).removeRecursively();
    QDir().mkpath(outside);
    {
        QFile file(package);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    const bool ok = SafeUnpacker::unpack(package, destination);

    // Nothing but the package, the (empty) outside folder and the destination at the top.
    const QStringList top =
        QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : top) {
        if (name != QLatin1String("package.zip") && name != QLatin1String("outside") &&
            name != QLatin1String("store"))
            std::abort();
    }
    if (!QDir(outside).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        std::abort();
    QDirIterator it(destination,
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // No link is ever written, and a refused package leaves nothing at all.
        if (info.isSymLink() || !ok)
            std::abort();
    }
    return 0;
}
