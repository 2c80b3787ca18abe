#pragma once

#include <QString>

namespace platform {

// Gives a file its owner's read and write (and, for a program, execute) permission. On Windows
// this is what clears the read-only mark; on Unix "read and write for others" would lock the
// owner out and let everyone write, so only the owner's bits are added.
bool makeOwnerWritable(const QString &path);
bool makeOwnerExecutable(const QString &path);

// The only permissions a private program copy gets: owner read, write and execute (0700 on Unix).
bool makeOwnerOnlyProgram(const QString &path);

} // namespace platform
