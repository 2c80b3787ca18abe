#pragma once

#include <cstddef>
#include <string>

// Where launchers listen for application messages on Linux; shared by the launcher's channel and
// the client so that both always agree on the socket's path. Free of Qt like the client.
namespace appmessage {

// True for a title that names a file directly inside the folder: not empty, not "." or "..",
// no "/" and no NUL.
bool isPlainName(const std::string &name);

// Room a folder must leave in a local socket address for the names put into it (the launcher's
// title, its lock file, the updater copy): every one of them is shorter than this.
constexpr std::size_t maxNameInFolder = 24;

// The user's private runtime folder: $XDG_RUNTIME_DIR when it is set and this user's alone,
// else a folder of the user's own under their home (see homeRuntimeFolder). Never a folder in
// the shared temporary folder, where another local user could make it first. Returns false with
// the reason when there is none. The folder platform::privateRuntimeFolder() gives the launcher.
bool socketFolder(bool create, std::string *folder, std::string *error);

// <home>/.quillomat-runtime, or <home>/.qmr when the long name would leave no room for a socket
// name (a local socket address holds 108 bytes). The home is $HOME when that is a folder of this
// user's that no one else can write into (a shell under su keeps the invoking user's $HOME), else
// the home the user database gives this user, under the same conditions.
bool homeRuntimeFolder(bool create, std::string *folder, std::string *error);

// `path` itself, created with mode 0700 when `create` is set and it does not exist; accepted only
// when it is a folder (not a symbolic link) owned by this user with mode 0700, since another user
// could otherwise plant a socket there or read the messages.
bool privateFolder(const std::string &path, bool create, std::string *folder, std::string *error);

// The socket path for a launcher title, checked for the address length a local socket allows.
bool socketPath(const std::string &launcherTitle, bool createFolder, std::string *path,
                std::string *error);

} // namespace appmessage
