// Stands in for the new launcher of an update in the Windows self-update test: a console program
// that appends one JSON line about its start to the file named by QUILLOMAT_RECORDER_FILE (its
// program path, arguments, working folder, and whether it has a console window of its own), then
// ends.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &bytes[0], size, nullptr,
                            nullptr);
    return bytes;
}

std::string jsonText(const std::wstring &text)
{
    std::string quoted = "\"";
    for (unsigned char c : utf8(text)) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += char(c);
        }
    }
    return quoted + "\"";
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    wchar_t record[MAX_PATH * 2];
    if (GetEnvironmentVariableW(L"QUILLOMAT_RECORDER_FILE", record, MAX_PATH * 2) == 0)
        return 2;
    wchar_t program[MAX_PATH * 2];
    const DWORD programLength = GetModuleFileNameW(nullptr, program, MAX_PATH * 2);
    wchar_t folder[MAX_PATH * 2];
    const DWORD folderLength = GetCurrentDirectoryW(MAX_PATH * 2, folder);

    std::string line = "{\"program\":" + jsonText(std::wstring(program, programLength)) +
                       ",\"folder\":" + jsonText(std::wstring(folder, folderLength)) +
                       ",\"arguments\":[";
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? "," : "") + jsonText(argv[i]);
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
