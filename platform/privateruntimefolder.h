#pragma once

#include <QString>

namespace platform {

// The folder where this user's launcher keeps what no other user may touch or take first: its
// instance lock, its message socket and the updater copy. It is $XDG_RUNTIME_DIR when that is set
// and private to this user; otherwise a folder under the user's own home (.quillomat-runtime, or a
// shorter name when the home path leaves no room for a socket address), created with mode 0700 and
// refused when it exists and is not a folder (a symbolic link counts as not) owned by this user
// with exactly that mode. Never a folder in the shared temporary folder, where another user could
// make it first. Returns an empty text when no private folder is available, with the reason in
// *whyNot. On Windows it is a folder named after the product in the user's temporary folder,
// which the system already keeps private to its user.
QString privateRuntimeFolder(QString *whyNot = nullptr);

} // namespace platform
