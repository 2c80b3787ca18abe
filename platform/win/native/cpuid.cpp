/*
 * Reads EAX and EDX of the processor's CPUID leaf 1 through the compiler's intrinsic and formats
 * them as one sixteen-digit hexadecimal signature, EDX first.
 */
#include "platform/win/native/cpuid.h"

#include <cstdio>

#if defined(_MSC_VER)
#include <intrin.h>
#elif defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace winnative {

bool readCpuidLeaf1(std::uint32_t *eax, std::uint32_t *edx)
{
    *eax = 0;
    *edx = 0;
#if defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
    int registers[4] = {};
    __cpuid(registers, 0);
    // Leaf 0 reports the highest supported leaf in EAX; below 1 means leaf 1 cannot be asked.
    if (registers[0] < 1)
        return false;
    __cpuid(registers, 1);
    *eax = std::uint32_t(registers[0]);
    *edx = std::uint32_t(registers[3]);
    return true;
#elif defined(__i386__) || defined(__x86_64__)
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0)
        return false;
    *eax = a;
    *edx = d;
    return true;
#else
    return false;
#endif
}

std::string cpuSignatureText(std::uint32_t edx, std::uint32_t eax)
{
    // Sixteen hex digits plus the zero snprintf always writes; the string keeps only the sixteen.
    char text[17];
    std::snprintf(text, sizeof text, "%08X%08X", unsigned(edx), unsigned(eax));
    return std::string(text, 16);
}

} // namespace winnative
