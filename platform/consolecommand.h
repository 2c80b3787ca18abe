#pragma once

#include <QString>

namespace platform {

// Runs a console command (split into program and arguments at spaces, quotes respected), waits
// for it without a time limit and returns its output without the column heading (the command's
// last word, in any letter case), line breaks and surrounding blanks; empty when it printed
// nothing or did not start. The output is decoded with the local 8-bit code page up to the first
// zero byte. The command's standard input is at its end from the start.
QString runCommandOutput(const QString &command);

} // namespace platform
