#pragma once

#include <QString>

class QLockFile;

// What an install killed half-way leaves in a folder (a store, the launcher's own folder), and
// how the next start deals with it: a commit journal is completed or undone (StagedTreeCommit),
// then staging folders nobody works in any more are removed.
//
// An install in progress holds the folder's install lock (see lock()), so that a tidy-up started
// meanwhile (the launcher started by hand while the updater unpacks) leaves that folder alone.
namespace InterruptedInstall {

// Takes the install lock of a folder, waiting up to waitMs for another process to release it.
// Null when it could not be taken; released when the object is destroyed.
QLockFile *lock(const QString &folder, int waitMs);

// Recovers an interrupted commit into the folder and removes stale staging folders. False when
// the folder is busy (another process installs into it) or something could not be recovered;
// *report says what was done.
bool tidy(const QString &folder, QString *report = nullptr);

} // namespace InterruptedInstall
