#pragma once

#include <QString>

#include <cstddef>

struct archive;
struct archive_entry;

// The file names handed to libarchive, in the form the system's file calls take: bytes on POSIX,
// UTF-16 on Windows, where a narrow name would pass through the ANSI code page and lose every
// character outside it (a Documents folder named in another script).
namespace ArchivePath {

int openForReading(struct archive *reader, const QString &path, std::size_t blockSize);
void setEntryPath(struct archive_entry *entry, const QString &path);

} // namespace ArchivePath
