#include "platform/machineid.h"

#include "platform/consolecommand.h"
#include "platform/win/native/cpuid.h"

namespace platform {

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
    return runCommandOutput(QStringLiteral("wmic csproduct get uuid"));
}

QString processorIdText()
{
    return runCommandOutput(QStringLiteral("wmic cpu get processorid"));
}

} // namespace platform
