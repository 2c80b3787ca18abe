#include "platform/debugger.h"

#include <QFile>

namespace platform {

bool isDebuggerAttached()
{
    // ptrace-based debuggers and tracers (gdb, strace) show up as a non-zero TracerPid.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QByteArray key("TracerPid:");
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().toLongLong() != 0;
    }
    return false;
}

} // namespace platform
