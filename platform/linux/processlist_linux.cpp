#include "platform/processlist.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// What a process was started as, read once per program image: the watch lists every process
// every three seconds, and reading a process's arguments costs more than everything else
// together. A new image (exec) changes the exe link; a new process under a reused id gets a
// new /proc inode.
struct ImageRecord
{
    ino_t inode = 0;
    QByteArray exeTarget;
    QByteArray names; // "<exe base name>\n" and, when it differs, "<started as>\n"
    // An exec shows the new program file before the kernel has put the new arguments in place;
    // until then the arguments read as nothing at all (not even an empty argv[0]) and the name
    // comes from comm, which may still be the old program's. Such a reading is used for this
    // listing only and taken again at the next, however long the exec takes.
    bool settled = false;
};
std::mutex s_cacheLock;
QHash<int, ImageRecord> s_cache;

// One read is enough: only the start of these files is used (argv[0], the state letter).
QByteArray readStart(int procFd, const char *path, char *buffer, int size)
{
    const int fd = openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    ssize_t n;
    do
        n = read(fd, buffer, size_t(size));
    while (n < 0 && errno == EINTR);
    close(fd);
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
}

QByteArray baseName(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The names lines of one live process whose program file is `exeTarget`; empty when the
// process turns out to have ended. `settled` tells whether its arguments were in place.
QByteArray readNames(int procFd, const char *pid, const QByteArray &exeTarget, bool *settled)
{
    char path[300];
    char buffer[4096];
    const QByteArray exe = baseName(exeTarget);
    std::snprintf(path, sizeof path, "%s/cmdline", pid);
    const QByteArray cmdline = readStart(procFd, path, buffer, sizeof buffer);
    *settled = !cmdline.isEmpty();
    QByteArray started = baseName(cmdline.left(cmdline.indexOf('\0')));
    if (started.isEmpty()) {
        // A program that blanked its arguments is known by its comm: "pid (comm) S ...",
        // where comm may hold spaces and parentheses, so the state letter is found after
        // the last closing parenthesis.
        std::snprintf(path, sizeof path, "%s/stat", pid);
        const QByteArray stat = readStart(procFd, path, buffer, sizeof buffer);
        const int open = stat.indexOf('(');
        const int shut = stat.lastIndexOf(')');
        if (open < 0 || shut < open || shut + 2 >= stat.size())
            return QByteArray();
        const char state = stat.at(shut + 2);
        if (state == 'Z' || state == 'X')
            return QByteArray();
        started = stat.mid(open + 1, shut - open - 1);
    }
    QByteArray names = exe + '\n';
    if (started != exe)
        names += started + '\n';
    return names;
}

} // namespace

QString runningImageNames(int waitMs)
{
    Q_UNUSED(waitMs) // /proc answers at once
    DIR *proc = opendir("/proc");
    if (!proc) {
        qWarning() << "process list: cannot read /proc:" << strerror(errno);
        return QString();
    }
    const int procFd = dirfd(proc);
    const uid_t me = getuid();
    const pid_t self = getpid();
    QByteArray names;
    names.reserve(16384);
    char target[PATH_MAX];
    char path[300];

    std::lock_guard<std::mutex> lock(s_cacheLock);
    QHash<int, ImageRecord> seen;
    seen.reserve(s_cache.size());
    while (dirent *entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        // The caller is never one of the programs it looks for: a launcher whose program name
        // holds a model's name would otherwise find that model running for as long as it runs.
        if (std::atoi(entry->d_name) == self)
            continue;
        struct stat owner;
        // /proc/<pid> belongs to the process's effective user: other users' programs are
        // none of the launcher's business.
        if (fstatat(procFd, entry->d_name, &owner, 0) != 0 || owner.st_uid != me)
            continue;
        std::snprintf(path, sizeof path, "%s/exe", entry->d_name);
        const ssize_t targetLength = readlinkat(procFd, path, target, sizeof target - 1);
        // No program image: a kernel thread, or a process that has ended and waits to be
        // reaped (a zombie, which must not keep a watch going). Neither runs a program.
        if (targetLength <= 0)
            continue;
        const QByteArray exeTarget(target, int(targetLength));

        const int pid = std::atoi(entry->d_name);
        ImageRecord record = s_cache.value(pid);
        if (record.inode != owner.st_ino || record.exeTarget != exeTarget || !record.settled) {
            record.inode = owner.st_ino;
            record.exeTarget = exeTarget;
            record.names = readNames(procFd, entry->d_name, exeTarget, &record.settled);
        }
        if (record.names.isEmpty())
            continue;
        names += record.names;
        seen.insert(pid, record);
    }
    closedir(proc);
    s_cache.swap(seen); // processes that are gone leave the cache
    return QFile::decodeName(names);
}

} // namespace platform
