#pragma once

#include <QByteArray>
#include <QString>

// Launcher update packages and stand-in programs for the self-update tests.
namespace UpdatePackage {

// Name of the environment variable the recorder programs append their starts to.
extern const char recordVariable[];

// A small program (a shell script) that appends "<tag> <its path> <its arguments>" as one line to
// the file named by recordVariable, then ends, or sleeps for sleepSeconds first.
QByteArray recorderProgram(const QString &tag, int sleepSeconds = 0);

// A package of the given case (see tests/updater/makepackage.py: "sound", "corrupt", "zipslip",
// "nolauncher") holding program under programName. Empty with *error on failure.
QByteArray make(const QString &kind, const QString &programName, const QByteArray &program,
                QString *error);

// Writes a file with the given bytes and permissions 0755; false on failure.
bool writeProgram(const QString &path, const QByteArray &program);

// Lines of the record file; empty when it does not exist.
QStringList recordedStarts(const QString &recordPath);

} // namespace UpdatePackage
