#include "online/machineidentity.h"

#include "platform/machineid.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QProcess>
#include <QStringList>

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

QString runCommandOutput(const QString &command)
{
    QStringList arguments = QProcess::splitCommand(command);
    if (arguments.isEmpty()) {
        qWarning() << "runCommandOutput: empty command";
        return QString();
    }
    const QString program = arguments.takeFirst();

    QProcess process;
    process.start(program, arguments, QIODevice::ReadWrite);
    // No time limit: the console commands are expected to end; one that cannot start ends the
    // wait at once.
    if (!process.waitForFinished(-1) && process.error() == QProcess::FailedToStart)
        qWarning() << "runCommandOutput:" << command << "did not start:" << process.errorString();

    const QByteArray output = process.readAllStandardOutput();
    if (output.isEmpty())
        return QString();

    // The console writes in the local code page and may pad with a zero byte: stop there.
    QString text = QString::fromLocal8Bit(output.constData());

    const QString heading = command.split(QLatin1Char(' ')).constLast();
    if (!heading.isEmpty())
        text.remove(heading, Qt::CaseInsensitive);
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text.trimmed();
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
