#include "platform/consolecommand.h"

#include <QDebug>
#include <QProcess>
#include <QStringList>

namespace platform {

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
    // Nothing is written to the command, and an open input would keep one that reads it first
    // (the Windows management console does) waiting for ever under the unlimited wait below.
    process.closeWriteChannel();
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

} // namespace platform
