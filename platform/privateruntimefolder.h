#pragma once

#include <QString>

namespace platform {

// The folder where this user's launcher keeps what no other user may touch or take first: its
// instance lock and its message socket. It is $XDG_RUNTIME_DIR when that is set and private to
// this user; otherwise <temp>/quillomat-<uid>, created with mode 0700 and refused when it exists
// and is not a folder (a symbolic link counts as not) owned by this user with exactly that mode,
// because another user may have made it first. Returns an empty text when no private folder is
// available, with the reason in *whyNot. On Windows it is the user's temporary folder, which the
// system already keeps private to its user.
QString privateRuntimeFolder(QString *whyNot = nullptr);

} // namespace platform
