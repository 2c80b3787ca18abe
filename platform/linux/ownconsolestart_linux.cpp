#include "platform/ownconsolestart.h"

#include <QProcess>

namespace platform {

bool startWithOwnConsole(const QString &program, const QStringList &arguments,
                         const QString &folder, qint64 *pid)
{
    // A terminal is the user's to open: the program starts as any detached program does.
    return QProcess::startDetached(program, arguments, folder, pid);
}

} // namespace platform
