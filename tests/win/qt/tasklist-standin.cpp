// tasklist.exe for the tests' wine prefix: wine's own tasklist prints nothing, so a program
// looking for running processes in its output would never find one. This one prints the running
// processes in the table form of Windows' tasklist (image name in a column of 25 characters,
// process id right-aligned under its rule), in the ANSI code page, as the system's does when its
// output goes to a pipe. run-qtest.sh installs it in the prefix's system folder.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

std::string ansi(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, &bytes[0], size, nullptr, nullptr);
    bytes.resize(size_t(size - 1));
    return bytes;
}

} // namespace

int main()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "ERROR: no process snapshot (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf(
        "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
        "========================= ======== ================ =========== ============\r\n");
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        std::string name = ansi(entry.szExeFile);
        if (name.size() > 25)
            name.resize(25); // the system cuts long names to the column, too
        std::printf("%-25s %8lu Console                    1          0 K\r\n", name.c_str(),
                    entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return 0;
}
