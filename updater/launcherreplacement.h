#pragma once

#include <QString>

// Putting a downloaded launcher package in place of the old launcher. The package is unpacked
// completely into a staging folder inside the install folder first; only then are the old files
// replaced, each by a rename, so the old program keeps its name until the new one takes it, and
// any failure leaves the old launcher as it was.
namespace LauncherReplacement {

// The folder of the old launcher program.
QString installFolder(const QString &oldProgram);

// True when the install folder exists and this user can create files in it; checked before
// anything is downloaded. *why says what is wrong otherwise.
bool checkInstallFolder(const QString &oldProgram, QString *why);

// The program to start after an update: folder + "/" + name, with ".exe" appended unless the
// name already contains it.
QString programPath(const QString &folder, const QString &name);

// Unpacks the package over the install folder. False, with the folder untouched, when the
// package is corrupt, holds an entry that would land outside the folder, lacks the program of
// that name, or a file cannot be replaced.
bool install(const QString &packagePath, const QString &folder, const QString &name, QString *why);

// Starts the new launcher as a process of its own in its folder, with a console of its own on
// Windows; it gets its owner's execute permission first (packages made on Windows carry no Unix
// modes).
bool startProgram(const QString &program, const QString &folder);

} // namespace LauncherReplacement
