/*
 * Halts the process at a test-chosen point; the environment is read on every call and the name
 * must match exactly.
 */
#include "unpack/testpause.h"

#include <QByteArray>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace TestPause {

void at(const char *point)
{
    const QByteArray wanted = qgetenv("QUILLOMAT_TEST_PAUSE_AT");
    if (wanted.isEmpty() || wanted != point)
        return;
    std::fprintf(stderr, "paused at %s\n", point);
    std::fflush(stderr);
#ifdef SIGSTOP
    std::raise(SIGSTOP);
#else
    // Without SIGSTOP, the thread sleeps forever instead, so the process still waits there to be
    // killed.
    for (;;)
        QThread::sleep(1);
#endif
}

} // namespace TestPause
