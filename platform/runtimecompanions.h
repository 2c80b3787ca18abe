#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The files a program of this build needs beside it to start once it is copied out of its own
// folder, as paths relative to that folder. On Windows these are the DLLs in the program's folder
// and the toolkit's plugins in the folders below it: Windows looks for a program's DLLs in the
// program's folder (and nowhere the program can rely on besides the system's own), and the
// toolkit looks for its platform and style plugins there too. Empty where the libraries are the
// system's.
QStringList runtimeCompanions(const QString &programFolder);

} // namespace platform
