#include "platform/linux/appmessagefolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace appmessage {

namespace {

bool fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

std::string systemError(const std::string &what, const std::string &path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

} // namespace

bool isPlainName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

namespace {

// lstat, not stat: a link named like the folder may point at a folder another user controls.
bool isOwnFolder(const std::string &path, mode_t forbiddenBits, std::string *error)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return fail(error, systemError("cannot use", path));
    if (!S_ISDIR(info.st_mode))
        return fail(error, path + " is not a folder (a link or a file put there by someone else)");
    if (info.st_uid != geteuid())
        return fail(error, path + " belongs to user " + std::to_string(info.st_uid));
    if ((info.st_mode & forbiddenBits) != 0 || (info.st_mode & 0700) != 0700)
        return fail(error, path + " is open to other users (mode must be 0700)");
    return true;
}

} // namespace

bool privateFolder(const std::string &parent, bool create, std::string *folder, std::string *error)
{
    const std::string path = parent + "/quillomat-" + std::to_string(geteuid());
    if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(error, systemError("cannot create", path));
    if (!isOwnFolder(path, 07777 & ~0700, error))
        return false;
    *folder = path;
    return true;
}

bool socketFolder(bool create, std::string *folder, std::string *error)
{
    // The same choice as the launcher's instance lock makes (platform::privateRuntimeFolder):
    // a runtime folder that is not this user's alone (a shell under sudo keeps the invoking
    // user's) is passed over for the private one.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && isOwnFolder(runtime, 0077, nullptr)) {
        *folder = runtime;
        return true;
    }
    std::string temp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    if (temp.empty())
        temp = "/tmp";
    while (temp.size() > 1 && temp.back() == '/')
        temp.pop_back();
    return privateFolder(temp, create, folder, error);
}

bool socketPath(const std::string &launcherTitle, bool createFolder, std::string *path,
                std::string *error)
{
    if (!isPlainName(launcherTitle))
        return fail(error, "the launcher title \"" + launcherTitle +
                               "\" cannot name a file (empty, \".\", \"..\" or with \"/\")");
    std::string folder;
    if (!socketFolder(createFolder, &folder, error))
        return false;
    const std::string full = folder + "/" + launcherTitle;
    if (full.size() >= sizeof(sockaddr_un::sun_path))
        return fail(error, "socket path too long for a local socket: " + full);
    *path = full;
    return true;
}

} // namespace appmessage
