#pragma once

#include "platform/win/native/consoleprocess.h"

#include <windows.h>

#include <string>
#include <vector>

// The running image names as "tasklist" prints them.
namespace winnative {

// Runs the system's "tasklist" (from the system folder, never one found elsewhere) and waits up to timeoutMs; the output is empty when it could not run or printed
// nothing, and partial when the limit cut it short (the caller then misses the names not yet
// printed, and sees no application as running if none came before).
ConsoleResult runTasklist(DWORD timeoutMs);

// The image names of a "tasklist" table, one per line, each line ending in '\n'. The columns are
// found from the line of '=' runs under the heading, which is the same in every language, and
// measured in bytes (in code page 936 a Chinese heading or name takes two bytes per character,
// and the console pads by bytes); each name is then decoded with `codePage`. Output without such
// a line is returned whole, decoded, so that a search in it still sees every name. Rows whose
// process id is in `leaveOut` are left out.
std::wstring tasklistImageNames(const std::string &output, UINT codePage,
                                const std::vector<DWORD> &leaveOut = {});

} // namespace winnative
