/*
 * POSIX form: the archive path is encoded with QFile::encodeName, the local file-name encoding.
 */
#include "unpack/archivepath.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

namespace ArchivePath {

int openForReading(struct archive *reader, const QString &path, std::size_t blockSize)
{
    return archive_read_open_filename(reader, QFile::encodeName(path).constData(), blockSize);
}

void setEntryPath(struct archive_entry *entry, const QString &path)
{
    // Entry names are handed over as UTF-8 text.
    archive_entry_copy_pathname(entry, path.toUtf8().constData());
}

} // namespace ArchivePath
