#include "platform/instancekey.h"

#include <QSharedMemory>

#include <unistd.h>

namespace platform {

QString sessionScopedKey(const QString &base)
{
    return base + QLatin1Char('-') + QString::number(getuid());
}

void releaseStaleSharedMemory(const QString &key)
{
    // Qt removes a System V segment when its last attachment detaches, so attaching and
    // detaching again destroys an orphan and leaves a live instance's segment untouched.
    QSharedMemory probe(key);
    if (probe.attach())
        probe.detach();
}

} // namespace platform
