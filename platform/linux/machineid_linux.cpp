#include "platform/machineid.h"

#include <QDebug>
#include <QFile>
#include <QStringList>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace platform {
namespace {

QString firstReadableText(const QStringList &paths)
{
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // product_uuid is readable by root only on most systems: the next source is expected.
            qDebug() << "machine id: cannot read" << path << file.errorString();
            continue;
        }
        const QString text = QString::fromLatin1(file.readAll()).trimmed();
        if (!text.isEmpty())
            return text;
        qDebug() << "machine id: empty" << path;
    }
    return QString();
}

} // namespace

bool readCpuidLeaf1(quint32 *eax, quint32 *edx)
{
    *eax = 0;
    *edx = 0;
#if defined(__i386__) || defined(__x86_64__)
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

QString systemUuidText()
{
    // The firmware's UUID is what the Windows console reports; machine-id is the per-install
    // stand-in when the firmware table is hidden from unprivileged users or absent (VMs).
    return firstReadableText(
        {QStringLiteral("/sys/class/dmi/id/product_uuid"), QStringLiteral("/etc/machine-id")});
}

QString processorIdText()
{
    quint32 eax = 0, edx = 0;
    if (!readCpuidLeaf1(&eax, &edx)) {
        qDebug() << "machine id: no CPUID on this processor";
        return QString();
    }
    return formatCpuSignature(edx, eax);
}

} // namespace platform
