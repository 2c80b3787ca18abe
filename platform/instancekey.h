#pragma once

#include <QString>

namespace platform {

// Key for a named lock that must be unique per login session. Windows keys are already
// session-local; elsewhere the user id is appended so that one user cannot lock out another.
QString sessionScopedKey(const QString &base);

// Clears a shared-memory segment left behind by a crashed process, where the OS keeps such
// segments alive (System V). A segment still attached by a live process is left alone.
void releaseStaleSharedMemory(const QString &key);

} // namespace platform
