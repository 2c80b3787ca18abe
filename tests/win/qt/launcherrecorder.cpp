// Stands in for the new launcher of an update in the Windows self-update test: a console program
// that appends one JSON line about its start to the file named by QUILLOMAT_RECORDER_FILE (its
// program path, arguments, working folder, and whether it has a console window of its own), then
// ends.
#include "platform/win/native/wintext.h"

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t **argv)
{
    wchar_t record[MAX_PATH * 2];
    if (GetEnvironmentVariableW(L"QUILLOMAT_RECORDER_FILE", record, MAX_PATH * 2) == 0)
        return 2;
    wchar_t program[MAX_PATH * 2];
    const DWORD programLength = GetModuleFileNameW(nullptr, program, MAX_PATH * 2);
    wchar_t folder[MAX_PATH * 2];
    const DWORD folderLength = GetCurrentDirectoryW(MAX_PATH * 2, folder);

    const auto json = [](const std::wstring &text) {
        return winnative::jsonString(winnative::toUtf8(text));
    };
    std::string line = "{\"program\":" + json(std::wstring(program, programLength)) +
                       ",\"folder\":" + json(std::wstring(folder, folderLength)) +
                       ",\"arguments\":[";
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? "," : "") + json(argv[i]);
    line += std::string("],\"consoleWindow\":") + (GetConsoleWindow() ? "true" : "false") + "}\n";

    HANDLE file = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(file);
    return ok ? 0 : 4;
}
