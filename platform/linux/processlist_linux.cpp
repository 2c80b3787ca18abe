#include "platform/processlist.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Reads a small /proc file in one go; /proc files report no size, so stat() cannot be used.
QByteArray readProcFile(int dirFd, const char *name, int limit)
{
    const int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray data(limit, Qt::Uninitialized);
    int used = 0;
    while (used < limit) {
        const ssize_t n = read(fd, data.data() + used, size_t(limit - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += int(n);
    }
    close(fd);
    data.truncate(used);
    return data;
}

QByteArray baseName(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

} // namespace

QString runningImageNames()
{
    DIR *proc = opendir("/proc");
    if (!proc) {
        qWarning() << "process list: cannot read /proc:" << strerror(errno);
        return QString();
    }
    const uid_t me = getuid();
    QByteArray names;
    names.reserve(16384);
    while (dirent *entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const int pidFd = openat(dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pidFd < 0)
            continue; // ended meanwhile
        struct stat owner;
        // /proc/<pid> belongs to the process's effective user: other users' programs are
        // none of the launcher's business.
        if (fstat(pidFd, &owner) != 0 || owner.st_uid != me) {
            close(pidFd);
            continue;
        }
        // "pid (comm) S ...": comm may itself hold spaces and parentheses, so the state is
        // found after the last closing parenthesis.
        const QByteArray stat = readProcFile(pidFd, "stat", 512);
        const int open = stat.indexOf('(');
        const int shut = stat.lastIndexOf(')');
        if (open < 0 || shut < open || shut + 2 >= stat.size()) {
            close(pidFd);
            continue;
        }
        const char state = stat.at(shut + 2);
        if (state == 'Z' || state == 'X') { // ended, only waiting to be reaped
            close(pidFd);
            continue;
        }
        const QByteArray comm = stat.mid(open + 1, shut - open - 1);

        char target[PATH_MAX];
        const ssize_t targetLength = readlinkat(pidFd, "exe", target, sizeof target - 1);
        const QByteArray exe =
            targetLength > 0 ? baseName(QByteArray(target, int(targetLength))) : QByteArray();
        const QByteArray cmdline = readProcFile(pidFd, "cmdline", 4096);
        close(pidFd);
        const QByteArray argv0 = baseName(cmdline.left(cmdline.indexOf('\0')));
        if (exe.isEmpty() && cmdline.isEmpty())
            continue; // a kernel thread: no program image of its own

        if (!exe.isEmpty())
            names += exe + '\n';
        const QByteArray started = argv0.isEmpty() ? comm : argv0;
        if (started != exe)
            names += started + '\n';
    }
    closedir(proc);
    return QFile::decodeName(names);
}

} // namespace platform
