#pragma once

#include <string>

// Where launchers listen for application messages on Linux; shared by the launcher's channel and
// the client so that both always agree on the socket's path. Free of Qt like the client.
namespace appmessage {

// True for a title that names a file directly inside the folder: not empty, not "." or "..",
// no "/" and no NUL.
bool isPlainName(const std::string &name);

// $XDG_RUNTIME_DIR when it is set and this user's alone, else the private folder (see
// privateFolder) in $TMPDIR or /tmp: the folder platform::privateRuntimeFolder() gives the
// launcher.
bool socketFolder(bool create, std::string *folder, std::string *error);

// `parent`/quillomat-<uid>. Created with mode 0700 when `create` is set and it does not exist;
// accepted only when it is a folder (not a symbolic link) owned by this user with mode 0700,
// since another user could otherwise plant a socket there or read the messages.
bool privateFolder(const std::string &parent, bool create, std::string *folder, std::string *error);

// The socket path for a launcher title, checked for the address length a local socket allows.
bool socketPath(const std::string &launcherTitle, bool createFolder, std::string *path,
                std::string *error);

} // namespace appmessage
