#include "tests/support/updatepackage.h"

#include "tests/support/testpaths.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace UpdatePackage {

const char recordVariable[] = "QUILLOMAT_TEST_RECORD";

QByteArray recorderProgram(const QString &tag, int sleepSeconds)
{
    // The tag sits in single quotes and the variable is expanded at run time, so tag "old" started
    // as /x/program with arguments a and b appends the line "old /x/program a b".
    QByteArray script = "#!/bin/sh\n"
                        "printf '%s %s' '" +
                        tag.toUtf8() + "' \"$0\" >> \"$" + recordVariable +
                        "\"\n"
                        "for a in \"$@\"; do printf ' %s' \"$a\" >> \"$" +
                        recordVariable + "\"; done\n" + "printf '\\n' >> \"$" + recordVariable +
                        "\"\n";
    // exec replaces the shell with sleep, so the started process stays alive for sleepSeconds
    // under the same process id after recording its start.
    if (sleepSeconds > 0)
        script += "exec sleep " + QByteArray::number(sleepSeconds) + "\n";
    return script;
}

QByteArray make(const QString &kind, const QString &programName, const QByteArray &program,
                QString *error)
{
    // The program file and the package both live here, and the directory is removed when make
    // returns, so the package bytes are read into memory first.
    QTemporaryDir dir;
    const QString programFile = dir.filePath(QStringLiteral("program"));
    const QString out = dir.filePath(QStringLiteral("package.zip"));
    QFile source(programFile);
    if (!source.open(QIODevice::WriteOnly) || source.write(program) != program.size()) {
        *error = source.errorString();
        return QByteArray();
    }
    source.close();

    QProcess python;
    // Merged channels let the error text carry both the script's normal output and its error
    // output.
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStandardPaths::findExecutable(QStringLiteral("python3")),
                 {testpaths::sourceDir() + QStringLiteral("/tests/updater/makepackage.py"), kind,
                  out, programName, programFile});
    // A run that lasts over 30 seconds or exits non-zero yields an empty array, with the script's
    // output in *error.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        *error = QStringLiteral("makepackage.py failed: ") + QString::fromUtf8(python.readAll());
        return QByteArray();
    }
    QFile result(out);
    if (!result.open(QIODevice::ReadOnly)) {
        *error = result.errorString();
        return QByteArray();
    }
    return result.readAll();
}

bool writeProgram(const QString &path, const QByteArray &program)
{
    QFile file(path);
    // Truncate drops the tail of an earlier, longer file at the same path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(program) != program.size())
        return false;
    // Closing first flushes the bytes before the mode, 0755, is applied.
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                               QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                               QFile::ExeOther);
}

QStringList recordedStarts(const QString &recordPath)
{
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    // SkipEmptyParts drops the empty piece after the final newline, so each element is one
    // recorded start.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace UpdatePackage
