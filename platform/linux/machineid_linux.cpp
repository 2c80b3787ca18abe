#include "platform/machineid.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace platform {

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
    return systemUuidTextBelow(QStringLiteral("/"));
}

QString systemUuidTextBelow(const QString &rootFolder)
{
    // machine-id is readable by every user. The firmware's product_uuid would be closer to what
    // the Windows console prints, but only root may read it, so a launcher run with sudo would
    // report another machine than the same user's normal runs.
    QFile file(QDir(rootFolder).filePath(QStringLiteral("etc/machine-id")));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "machine id: cannot read" << file.fileName() << file.errorString();
        return QString();
    }
    const QString text = QString::fromLatin1(file.readAll()).trimmed();
    if (text.isEmpty())
        qDebug() << "machine id: empty" << file.fileName();
    return text;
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
