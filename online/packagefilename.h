#pragma once

#include <QString>
#include <QUrl>

// How a downloaded file is named on disk. The downloader, the application store and the updater
// all go through here, so a package is always unpacked from the very name it was saved under.
namespace PackageFileName {

// Name used when an address has no last path segment ("https://host/dir/").
QString defaultName();

// The last path segment of the address, fully decoded; fallback when that is empty. The
// result may still be unusable as a file name (".." or a control character, for instance):
// check it with isPlain() before touching the disk.
QString fromUrl(const QUrl &url, const QString &fallback = defaultName());
QString fromUrlText(const QString &urlText, const QString &fallback = defaultName());

// True for a name that stays inside the folder it is joined to: not empty, not "." or "..",
// no "/", "\", NUL or other control characters.
bool isPlain(const QString &name);

} // namespace PackageFileName
