#include "platform/linux/appmessagefolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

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

bool privateFolder(const std::string &path, bool create, std::string *folder, std::string *error)
{
    if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(error, systemError("cannot create", path));
    if (!isOwnFolder(path, 07777 & ~0700, error))
        return false;
    *folder = path;
    return true;
}

namespace {

// A home another user may write into would let them make our folder first; stat, not lstat:
// a home reached through a link (/home -> /usr/home) is usual, and what counts is where it leads.
bool isUsableHome(const std::string &home, std::string *why)
{
    struct stat info;
    if (home.empty() || home.front() != '/')
        return fail(why, "no home folder (\"" + home + "\" is not an absolute path)");
    if (stat(home.c_str(), &info) != 0)
        return fail(why, systemError("cannot use the home folder", home));
    if (!S_ISDIR(info.st_mode))
        return fail(why, "the home " + home + " is not a folder");
    if (info.st_uid != geteuid())
        return fail(why, "the home " + home + " belongs to user " + std::to_string(info.st_uid) +
                             ", not to this user (" + std::to_string(geteuid()) + ")");
    if ((info.st_mode & 0022) != 0)
        return fail(why, "the home " + home + " is writable by other users");
    return true;
}

std::string databaseHome()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return std::string();
    return found->pw_dir;
}

} // namespace

bool homeRuntimeFolder(bool create, std::string *folder, std::string *error)
{
    const char *environmentHome = std::getenv("HOME");
    std::string home = environmentHome ? environmentHome : "";
    std::string why;
    if (!isUsableHome(home, &why)) {
        const std::string fromDatabase = databaseHome();
        std::string whyNotDatabase;
        if (fromDatabase.empty() || !isUsableHome(fromDatabase, &whyNotDatabase))
            return fail(error,
                        "no private runtime folder: XDG_RUNTIME_DIR names no private "
                        "folder of this user, " +
                            why +
                            (whyNotDatabase.empty() ? std::string() : ", and " + whyNotDatabase));
        home = fromDatabase;
    }
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home == "/")
        home.clear();
    // Room for "/<name>" and the terminating NUL of a socket address.
    const std::size_t longest = sizeof(sockaddr_un::sun_path) - 2 - maxNameInFolder;
    for (const char *name : {"/.quillomat-runtime", "/.qmr"}) {
        const std::string path = home + name;
        if (path.size() <= longest)
            return privateFolder(path, create, folder, error);
    }
    return fail(error, "the home path " + home + " is too long for a local socket address; " +
                           "set XDG_RUNTIME_DIR to a private folder with a shorter path");
}

bool socketFolder(bool create, std::string *folder, std::string *error)
{
    // The same choice as the launcher's instance lock makes (platform::privateRuntimeFolder):
    // a runtime folder that is not this user's alone (a shell under sudo keeps the invoking
    // user's) is passed over for the one under the user's home.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && isOwnFolder(runtime, 0077, nullptr)) {
        *folder = runtime;
        return true;
    }
    return homeRuntimeFolder(create, folder, error);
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
