/*
 * Formats the two CPUID leaf 1 registers as one sixteen-digit upper-case hexadecimal text, EDX
 * first.
 */
#include "platform/machineid.h"

namespace platform {

QString formatCpuSignature(quint32 edx, quint32 eax)
{
    const QLatin1Char zero('0');
    return QStringLiteral("%1%2").arg(edx, 8, 16, zero).arg(eax, 8, 16, zero).toUpper();
}

} // namespace platform
