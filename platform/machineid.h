#pragma once

#include <QString>
#include <QtGlobal>

// The hardware texts the equipment identity is made from, as the operating system reports them.
namespace platform {

// Registers EAX and EDX of CPUID leaf 1; false (and both zero) on a processor without CPUID.
bool readCpuidLeaf1(quint32 *eax, quint32 *edx);

// The processor signature as the management console prints it: EDX then EAX, each as eight
// upper-case hexadecimal digits.
QString formatCpuSignature(quint32 edx, quint32 eax);

// The machine's system UUID text; empty when the system does not tell. It must not depend on who
// asks: a launcher started with sudo reports the same identity as the user's own runs.
QString systemUuidText();
// The same, read from the files below rootFolder instead of "/" (a copy of a system's files).
QString systemUuidTextBelow(const QString &rootFolder);

// The processor identifier text; empty when the processor cannot be asked.
QString processorIdText();

} // namespace platform
