#pragma once

#include <windows.h>

#include <string>

namespace winnative {

struct ConsoleResult
{
    bool started = false;  // false: the command could not be started (`error` says why)
    bool finished = false; // the command ended within the time limit
    bool timedOut = false; // the limit passed: the command and what it started were ended
    DWORD exitCode = 0;
    DWORD error = 0;
    DWORD processId = 0; // the command's own process, once started
    std::string output;  // everything it wrote to standard output, as raw bytes
};

// Runs a console command line (the program is found like CreateProcessW finds it) without a
// window, with standard input at end of file and standard error discarded, collects its standard
// output and waits up to timeoutMs (INFINITE for no limit). The output is read while the command
// runs, so a command that prints more than a pipe holds cannot stall. On time-out the command is
// ended together with the processes it started. Safe to call from several threads at once: each
// child inherits only its own pipe.
ConsoleResult runConsoleCommand(const std::wstring &commandLine, DWORD timeoutMs);

} // namespace winnative
