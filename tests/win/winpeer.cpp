// The second process of the Windows tests: sends WM_COPYDATA to a window found by its title,
// prints bytes, sleeps, starts a grandchild, or reports what it sees of its debugger and input.
//   winpeer copydata <title> <hex bytes or -> <cbData>   (- sends a null data pointer)
//   winpeer appmsg <title> <hex bytes>  the same through the message client model applications use
//   winpeer print <repeat> <hex bytes>
//   winpeer sleep <ms>
//   winpeer spawn-sleeper        prints the grandchild's process id, then sleeps
//   winpeer stdin                reads standard input to its end, prints "eof:<bytes read>"
//   winpeer stderr               prints "err" on standard error and "out" on standard output
//   winpeer debugger             exit code 1 when a debugger is attached, else 0

#include "platform/appmessageclient.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> fromHex(const std::wstring &hex)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(
            static_cast<unsigned char>(std::wcstoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

bool writeOut(const void *data, DWORD length)
{
    DWORD written = 0;
    return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), data, length, &written, nullptr) &&
           written == length;
}

int sendCopyData(const std::wstring &title, const std::wstring &hex, DWORD cbData)
{
    // The test's window may not exist yet when this process starts.
    HWND window = nullptr;
    for (int attempt = 0; attempt < 200 && !window; ++attempt) {
        window = FindWindowW(nullptr, title.c_str());
        if (!window)
            Sleep(50);
    }
    if (!window) {
        std::fprintf(stderr, "winpeer: no window with that title\n");
        return 3;
    }
    std::vector<unsigned char> bytes = fromHex(hex);
    COPYDATASTRUCT record{};
    record.dwData = 0;
    record.cbData = cbData;
    record.lpData = hex == L"-" ? nullptr : bytes.data();
    const LRESULT answer = SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
    return answer == TRUE ? 0 : 4;
}

int spawnSleeper()
{
    wchar_t self[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep 600000";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 5;
    const std::string id = std::to_string(process.dwProcessId) + "\n";
    writeOut(id.data(), DWORD(id.size()));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Sleep(600000);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2)
        return 2;
    const std::wstring mode = argv[1];
    if (mode == L"copydata" && argc == 5)
        return sendCopyData(argv[2], argv[3], DWORD(std::wcstoul(argv[4], nullptr, 10)));
    if (mode == L"appmsg" && argc == 4) {
        const std::vector<unsigned char> bytes = fromHex(argv[3]);
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, nullptr, 0, nullptr, nullptr);
        std::string title(size_t(size > 0 ? size - 1 : 0), '\0');
        if (size > 1)
            WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, &title[0], size, nullptr, nullptr);
        std::string why;
        if (appmessage::sendToLauncher(title, std::string(bytes.begin(), bytes.end()), &why))
            return 0;
        std::fprintf(stderr, "winpeer: %s\n", why.c_str());
        return 7;
    }
    if (mode == L"print" && argc == 4) {
        const std::vector<unsigned char> bytes = fromHex(argv[3]);
        const unsigned long repeat = std::wcstoul(argv[2], nullptr, 10);
        for (unsigned long i = 0; i < repeat; ++i)
            if (!writeOut(bytes.data(), DWORD(bytes.size())))
                return 6;
        return 0;
    }
    if (mode == L"sleep" && argc == 3) {
        Sleep(DWORD(std::wcstoul(argv[2], nullptr, 10)));
        return 0;
    }
    if (mode == L"spawn-sleeper")
        return spawnSleeper();
    if (mode == L"stdin") {
        char buffer[256];
        DWORD got = 0;
        unsigned long total = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
               got > 0)
            total += got;
        const std::string text = "eof:" + std::to_string(total);
        writeOut(text.data(), DWORD(text.size()));
        return 0;
    }
    if (mode == L"stderr") {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), "err", 3, &written, nullptr);
        writeOut("out", 3);
        return 0;
    }
    if (mode == L"debugger")
        return IsDebuggerPresent() ? 1 : 0;
    return 2;
}
