#pragma once

#include <QtGlobal>

class QString;

// Bounds on what the vendor's service can make the launcher and the updater do. The service is
// trusted to name packages, not to decide how much disk, memory or time they take: a maintenance
// page, an endless reply or a package that expands far beyond its size must end as a failure, not
// as a full disk or a frozen window. The store, the downloader and the updater share these values.
namespace ServiceLimits {

// Room left free on the file system that receives a download or an unpacked package, so that a
// large install never leaves the user's session without space for its own files.
constexpr qint64 FreeSpaceReserveBytes = qint64(512) * 1024 * 1024;

// Far above the few hundred entries a model application or a launcher package holds, and low
// enough that walking a hostile archive's directory stays short.
constexpr qint64 MaxPackageEntries = 50000;

// The catalogue is a few kilobytes of JSON; a reply far beyond that is not a catalogue.
constexpr qint64 MaxCatalogueReplyBytes = qint64(8) * 1024 * 1024;

// Cover images are small pictures for a tile.
constexpr qint64 MaxCoverImageBytes = qint64(8) * 1024 * 1024;

// A transfer that receives nothing for this long has stalled; the user gets the failure state
// instead of a progress bar that never moves.
constexpr int StallTimeoutMs = 60 * 1000;

// Bytes that may still be written into the file system holding `path` (a file or a folder; the
// nearest existing ancestor is measured) while keeping the reserve free. Negative when the
// reserve is already eaten into; -1 as well when the file system cannot be measured, so that an
// unknown answer never counts as room.
qint64 writableBytes(const QString &path);

} // namespace ServiceLimits
