/*
 * Windows form: both paths go to libarchive's wide-character calls, so names outside the ANSI code
 * page survive.
 */
#include "unpack/archivepath.h"

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace ArchivePath {

int openForReading(struct archive *reader, const QString &path, std::size_t blockSize)
{
    // The wstring lives until the call returns, which keeps c_str() valid for it.
    const std::wstring wide = path.toStdWString();
    return archive_read_open_filename_w(reader, wide.c_str(), blockSize);
}

void setEntryPath(struct archive_entry *entry, const QString &path)
{
    const std::wstring wide = path.toStdWString();
    archive_entry_copy_pathname_w(entry, wide.c_str());
}

} // namespace ArchivePath
