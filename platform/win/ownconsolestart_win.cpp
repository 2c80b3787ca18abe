#include "platform/ownconsolestart.h"

#include <QProcess>

#include <windows.h>

namespace platform {

bool startWithOwnConsole(const QString &program, const QStringList &arguments,
                         const QString &folder, qint64 *pid)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *start) {
        // The toolkit asks for no console window when the caller has no console itself, and
        // hands on the caller's standard handles, which a windowed caller does not have.
        start->flags &= ~DWORD(CREATE_NO_WINDOW | DETACHED_PROCESS);
        start->flags |= CREATE_NEW_CONSOLE;
        start->startupInfo->dwFlags &= ~DWORD(STARTF_USESTDHANDLES);
        start->startupInfo->hStdInput = nullptr;
        start->startupInfo->hStdOutput = nullptr;
        start->startupInfo->hStdError = nullptr;
        // Nothing the caller holds open is the new program's business.
        start->inheritHandles = FALSE;
    });
    return process.startDetached(pid);
}

} // namespace platform
