#include "online/machineidentity.h"

#include "platform/machineid.h"

#include <QCryptographicHash>
#include <QDebug>

QString equipmentIdFromTexts(const QString &systemUuid, const QString &processorId)
{
    const QString combined = processorId + systemUuid;
    if (combined.isEmpty())
        return cpuSignatureId();
    return QString::fromLatin1(
        QCryptographicHash::hash(combined.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString equipmentId()
{
    return equipmentIdFromTexts(platform::systemUuidText(), platform::processorIdText());
}

QString cpuSignatureId()
{
    quint32 eax = 0, edx = 0;
    if (!platform::readCpuidLeaf1(&eax, &edx)) {
        // Without CPUID the registers cannot be read; the identity keeps its form with zeros so
        // that the service still receives a well-formed value.
        qWarning() << "cpuSignatureId: processor has no CPUID, signature reads as zeros";
    }
    return platform::formatCpuSignature(edx, eax);
}
