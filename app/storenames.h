#pragma once

#include <QString>
#include <QStringList>

// Which package file names, taken from an address in the catalogue, may become paths in the
// application store (model names: CatalogueEntry::isUsableModelName). The catalogue comes from
// the network: a name that is not a plain file name, or that would collide with something else
// the store keeps, is never used.
class StoreNames
{
public:
    // The file name a package is downloaded to inside storePath. Besides being plain it must not
    // name, in any letter case, the cover folder, a staging folder, the program of any model in
    // modelNames ("<name>.exe"), or a folder or link already in the store, since the download
    // first removes a file of its name and unpacking deletes the package afterwards. A plain file
    // of that name, whatever it holds, is what an earlier download left and is replaced.
    static bool isUsablePackageName(const QString &packageName, const QString &storePath,
                                    const QStringList &modelNames);
};
