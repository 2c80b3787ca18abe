#pragma once

#include <cstdint>
#include <string>

namespace winnative {

// EAX and EDX of CPUID leaf 1; false (both zero) on a processor without CPUID.
bool readCpuidLeaf1(std::uint32_t *eax, std::uint32_t *edx);

// EDX then EAX, each as eight upper-case hexadecimal digits: the form the management console
// prints as the processor identifier.
std::string cpuSignatureText(std::uint32_t edx, std::uint32_t eax);

} // namespace winnative
