#include "platform/runtimecompanions.h"

#include <QDir>

namespace platform {

QStringList runtimeCompanions(const QString &programFolder)
{
    // The folders the toolkit loads plugins from, below the program, as the bundle lays them out.
    static const char *const pluginFolders[] = {"platforms", "styles", "imageformats",
                                                "iconengines"};
    const QStringList libraries{QStringLiteral("*.dll")};
    const QDir folder(programFolder);
    QStringList files = folder.entryList(libraries, QDir::Files, QDir::Name);
    for (const char *name : pluginFolders) {
        const QString plugins = QString::fromLatin1(name);
        for (const QString &file :
             QDir(folder.filePath(plugins)).entryList(libraries, QDir::Files, QDir::Name))
            files << plugins + QLatin1Char('/') + file;
    }
    return files;
}

} // namespace platform
