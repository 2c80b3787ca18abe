#include "platform/processlist.h"

#include "platform/win/native/tasklist.h"
#include "platform/win/native/wintext.h"

#include <QDebug>

namespace platform {

QString runningImageNames(int waitMs)
{
    // The caller waits this long for the list (the launcher on every watch tick); a slower console
    // leaves the names it has not printed yet out of the search.
    const DWORD limitMs = DWORD(waitMs);
    const winnative::ConsoleResult run = winnative::runTasklist(limitMs);
    if (!run.started) {
        qWarning() << "process list: tasklist did not start:"
                   << QString::fromStdString(winnative::errorText(run.error));
        return QString();
    }
    if (run.timedOut)
        qWarning() << "process list: tasklist did not end within" << limitMs
                   << "ms; only what it printed so far is searched";
    // The console writes in the local 8-bit code page. The launcher itself and the tasklist it
    // has just run are never one of the programs looked for: a model whose name is part of
    // either would otherwise always be found running.
    return QString::fromStdWString(
        winnative::tasklistImageNames(run.output, CP_ACP, {GetCurrentProcessId(), run.processId}));
}

} // namespace platform
