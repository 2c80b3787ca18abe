#include "platform/privateruntimefolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString describeErrno(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// lstat, not stat: a link named like our folder may point at a folder another user controls.
bool isOwnFolder(const QByteArray &path, mode_t forbiddenBits, mode_t requiredMode, QString *whyNot)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        *whyNot = QStringLiteral("%1: %2").arg(QFile::decodeName(path), describeErrno(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *whyNot = QStringLiteral("%1 is not a folder").arg(QFile::decodeName(path));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *whyNot = QStringLiteral("%1 belongs to user %2, not to this user (%3)")
                      .arg(QFile::decodeName(path))
                      .arg(st.st_uid)
                      .arg(::geteuid());
        return false;
    }
    const mode_t mode = st.st_mode & 07777;
    if ((mode & forbiddenBits) != 0 || (mode & requiredMode) != requiredMode) {
        *whyNot = QStringLiteral("%1 has mode %2, not a private one")
                      .arg(QFile::decodeName(path))
                      .arg(mode, 4, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

} // namespace

QString privateRuntimeFolder(QString *whyNot)
{
    QString ignored;
    QString &reason = whyNot ? *whyNot : ignored;

    // The session manager makes this folder for the user alone; a value that does not fit (a
    // shell under sudo keeps the invoking user's) is passed over for a folder of our own.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString runtimeProblem;
    if (!runtime.isEmpty() && isOwnFolder(runtime, 0077, 0700, &runtimeProblem))
        return QFile::decodeName(runtime);

    const QByteArray fallback = QFile::encodeName(QDir::tempPath() + QStringLiteral("/quillomat-") +
                                                  QString::number(::geteuid()));
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST) {
        reason = QStringLiteral("cannot create %1: %2")
                     .arg(QFile::decodeName(fallback), describeErrno(errno));
        return QString();
    }
    if (!isOwnFolder(fallback, 07777 & ~0700, 0700, &reason)) {
        if (!runtimeProblem.isEmpty())
            reason = runtimeProblem + QStringLiteral("; ") + reason;
        return QString();
    }
    return QFile::decodeName(fallback);
}

} // namespace platform
