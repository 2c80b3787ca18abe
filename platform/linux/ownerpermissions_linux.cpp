/*
 * Adjusts a file's permission bits for its owner. Two helpers add bits to the file's current mode,
 * and one replaces the mode outright.
 */
#include "platform/ownerpermissions.h"

#include <QFile>

#include <sys/stat.h>

namespace platform {

namespace {

bool addModeBits(const QString &path, mode_t bits)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::stat(native.constData(), &st) != 0)
        return false;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits, and drops the
    // file-type bits of st_mode before they are passed to chmod.
    return ::chmod(native.constData(), (st.st_mode & 07777) | bits) == 0;
}

} // namespace

bool makeOwnerWritable(const QString &path)
{
    return addModeBits(path, S_IRUSR | S_IWUSR);
}

bool makeOwnerExecutable(const QString &path)
{
    return addModeBits(path, S_IRUSR | S_IXUSR);
}

bool makeOwnerOnlyProgram(const QString &path)
{
    // Sets the whole mode to 0700, so any group and other bits, as well as any setuid, setgid and
    // sticky bits, are cleared.
    return ::chmod(QFile::encodeName(path).constData(), S_IRWXU) == 0;
}

} // namespace platform
