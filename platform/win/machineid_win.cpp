#include "platform/machineid.h"

#include "platform/consolecommand.h"
#include "platform/win/native/cpuid.h"

#include <QDebug>

#include <windows.h>

namespace platform {

namespace {

// The system's management console, named by its full path: a bare "wmic" is looked up in the
// program's folder and then in the current folder, which the launcher inherits from whoever started
// it; a wmic.exe lying there would run and could also choose the identity.
QString managementConsoleCommand(const QString &arguments)
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        qWarning() << "machine identity: the system folder is unknown, error" << GetLastError();
        return QString();
    }
    return QLatin1Char('"') + QString::fromWCharArray(folder, int(length)) +
           QStringLiteral("\\wbem\\wmic.exe\" ") + arguments;
}

} // namespace

bool readCpuidLeaf1(quint32 *eax, quint32 *edx)
{
    std::uint32_t a = 0, d = 0;
    const bool present = winnative::readCpuidLeaf1(&a, &d);
    *eax = a;
    *edx = d;
    return present;
}

// The management console prints a heading line above the value; runCommandOutput removes it
// (the command's last word).
QString systemUuidText()
{
    const QString command = managementConsoleCommand(QStringLiteral("csproduct get uuid"));
    return command.isEmpty() ? QString() : runCommandOutput(command);
}

QString processorIdText()
{
    const QString command = managementConsoleCommand(QStringLiteral("cpu get processorid"));
    return command.isEmpty() ? QString() : runCommandOutput(command);
}

} // namespace platform
