#pragma once

#include <QString>

struct archive_entry;

// Decides, entry by entry, whether a package member may be written and where inside the
// extraction root it goes. Packages come from the network, so every name is treated as hostile.
class ArchiveEntryPolicy
{
public:
    // The entry's relative path with "/" separators and without "." components, or an empty
    // text when the entry must not be written; *reason then says why. Refused: empty names,
    // absolute paths (also "C:..." and "\\server" forms), any ".." component, NUL or other control
    // characters. A "\" counts as a separator: archives written on Windows may use it, and
    // "..\x" must not slip through as one odd file name.
    static QString relativePath(const QString &entryName, QString *reason);

    // True for the kinds of entry a package may hold: regular files and folders. Symbolic links,
    // hard links, devices, FIFOs and sockets are refused (*reason says which).
    static bool isAllowedKind(archive_entry *entry, QString *reason);
};
