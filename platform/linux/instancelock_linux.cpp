#include "platform/instancelock.h"

#include "platform/privateruntimefolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The lock is flock() on a file in the user's private runtime folder. The kernel drops a flock
// when the last descriptor of its open file closes, which happens however the process ends, and
// no other user can create, open or lock a file in that folder. (System V semaphores and shared
// memory, which Qt would use here, are named machine-wide with key files in world-writable /tmp:
// another user could create them first and keep them.)

namespace platform {

struct InstanceLock::Held
{
    explicit Held(int descriptor) : fd(descriptor) {}
    ~Held() { ::close(fd); }
    int fd;
};

namespace {

QString describeErrno(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

InstanceLock::InstanceLock(const QString &name) : m_name(name) {}

InstanceLock::~InstanceLock() = default;

InstanceLock::Outcome InstanceLock::tryAcquire()
{
    if (m_held)
        return Outcome::Acquired;
    m_error.clear();
    if (m_name.isEmpty() || m_name.contains(QLatin1Char('/')) || m_name == QLatin1String(".") ||
        m_name == QLatin1String("..")) {
        m_error = QStringLiteral("\"%1\" is not a plain lock name").arg(m_name);
        return Outcome::Unavailable;
    }

    QString whyNot;
    const QString folder = privateRuntimeFolder(&whyNot);
    if (folder.isEmpty()) {
        m_error = QStringLiteral("no private runtime folder: ") + whyNot;
        return Outcome::Unavailable;
    }
    const QByteArray path =
        QFile::encodeName(folder + QLatin1Char('/') + m_name + QStringLiteral(".lock"));

    // A stray entry to clear away, or a race with another start doing the same, takes a retry.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd =
            ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd >= 0) {
            struct stat st;
            const bool ours =
                ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
            if (ours) {
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    // Another start may have removed this file as stray after we opened it; a
                    // lock on an unlinked file guards nothing.
                    struct stat now;
                    if (::stat(path.constData(), &now) == 0 && now.st_dev == st.st_dev &&
                        now.st_ino == st.st_ino) {
                        m_held.reset(new Held(fd));
                        return Outcome::Acquired;
                    }
                    ::close(fd);
                    continue;
                }
                const int error = errno;
                ::close(fd);
                if (error == EWOULDBLOCK)
                    return Outcome::HeldElsewhere;
                m_error = QStringLiteral("cannot lock %1: %2")
                              .arg(QFile::decodeName(path), describeErrno(error));
                return Outcome::Unavailable;
            }
            ::close(fd);
        } else if (errno != EACCES && errno != EPERM && errno != ELOOP && errno != EISDIR) {
            m_error = QStringLiteral("cannot open %1: %2")
                          .arg(QFile::decodeName(path), describeErrno(errno));
            return Outcome::Unavailable;
        }
        // Something that is not a file of ours sits under the lock's name (another account's
        // file, a link, a folder). Left there, whoever owns it could lock this user out, so it
        // is taken away; a live launcher of this user never holds such an entry.
        if (::unlink(path.constData()) != 0 && ::rmdir(path.constData()) != 0 && errno != ENOENT) {
            m_error = QStringLiteral("cannot remove the stray entry %1: %2")
                          .arg(QFile::decodeName(path), describeErrno(errno));
            return Outcome::Unavailable;
        }
    }
    m_error = QStringLiteral("%1 keeps being replaced").arg(QFile::decodeName(path));
    return Outcome::Unavailable;
}

bool InstanceLock::isHeld() const
{
    return m_held != nullptr;
}

QString InstanceLock::errorString() const
{
    return m_error;
}

} // namespace platform
