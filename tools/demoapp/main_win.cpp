// quillomat-demoapp for Windows: the stand-in for a model's tuning application, packed into the
// demo packages as "<macName>.exe". Like a real model application it is a plain Win32 program:
// it finds the launcher's window by the title it was given and sends "<token>__MR__close" to it
// with WM_COPYDATA (through the application-message client), then ends.
//
// Arguments and settings are those of the Linux demo application (tools/demoapp/main.cpp):
//   quillomat-demoapp LAUNCHER_TITLE autolink|demo TOKEN
//   QUILLOMAT_DEMOAPP_RECORD, QUILLOMAT_DEMOAPP_DELAY_MS, QUILLOMAT_DEMOAPP_COMMAND,
//   QUILLOMAT_DEMOAPP_TOKEN, QUILLOMAT_DEMOAPP_LINGER_MS
#include "platform/appmessageclient.h"
#include "platform/win/native/wintext.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The first call, with no buffer, returns the size needed including the terminator, and 0 when the
// variable is not set. The second call returns the length without it, and the resize drops the
// terminator.
std::wstring environment(const wchar_t *name, const std::wstring &fallback = std::wstring())
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return fallback;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, &value[0], size);
    value.resize(length);
    return value;
}

// Only all-digit text counts: an empty value, "-5" or "3s" falls back, so negative delays cannot
// occur.
DWORD setting(const wchar_t *name, DWORD fallback)
{
    const std::wstring text = environment(name);
    if (text.empty() || text.find_first_not_of(L"0123456789") != std::wstring::npos)
        return fallback;
    return DWORD(std::wcstoul(text.c_str(), nullptr, 10));
}

// GetModuleFileNameW returns the full buffer size when it truncates, so the buffer doubles (260,
// 520, 1040, …) until the length fits with room to spare.
std::wstring programPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// One JSON object a line, the fields of the Linux demo application's record.
void appendRecord(const std::string &fields)
{
    // Defaults to demoapp-launches.jsonl in the program's own folder.
    std::wstring path = environment(L"QUILLOMAT_DEMOAPP_RECORD");
    if (path.empty()) {
        const std::wstring program = programPath();
        path = program.substr(0, program.find_last_of(L"\\/") + 1) + L"demoapp-launches.jsonl";
    }
    SYSTEMTIME now;
    GetSystemTime(&now);
    char stamp[32];
    // UTC time in ISO form with milliseconds and a trailing Z.
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    // fields is member text without braces; pid and time are always appended last.
    const std::string line = "{" + fields + ",\"pid\":" + std::to_string(GetCurrentProcessId()) +
                             ",\"time\":\"" + stamp + "\"}\n";
    // FILE_APPEND_DATA sends each write to the end of the file, OPEN_ALWAYS creates the file when
    // it is missing, and the share flags let other processes open the same record meanwhile.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE ||
        !WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr))
        std::fprintf(stderr, "demoapp: cannot record to %s (error %lu)\n",
                     winnative::toUtf8(path).c_str(), GetLastError());
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

// State shared between wWinMain and the window procedure through GWLP_USERDATA; it lives on
// wWinMain's stack for the whole message loop.
struct Run
{
    std::vector<std::wstring> arguments; // without the program
    std::wstring command;
    std::wstring token;
    DWORD lingerMs = 0;
    int exitCode = 0;
    std::wstring text; // what the window shows
};

// The timer ids tell the two WM_TIMER events apart.
constexpr UINT_PTR kSendTimer = 1;
constexpr UINT_PTR kQuitTimer = 2;

// With command "none" only a record is written. Otherwise the text is token, "__MR__" and command,
// so token "ab" with "close" sends "ab__MR__close" to the window titled by the first argument. A
// failure sets exit code 1 and records the error.
void sendMessage(Run &run)
{
    if (run.command == L"none") {
        appendRecord("\"event\":\"ended silently\"");
        return;
    }
    const std::string message =
        winnative::toUtf8(run.token) + "__MR__" + winnative::toUtf8(run.command);
    std::string error;
    const bool sent =
        appmessage::sendToLauncher(winnative::toUtf8(run.arguments.at(0)), message, &error);
    std::string fields = "\"event\":\"message\",\"text\":" + winnative::jsonString(message) +
                         ",\"sent\":" + (sent ? "true" : "false");
    if (!sent) {
        fields += ",\"error\":" + winnative::jsonString(error);
        std::fprintf(stderr, "demoapp: %s\n", error.c_str());
        run.exitCode = 1;
    }
    appendRecord(fields);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages sent during CreateWindowExW arrive before the pointer is stored, so run may be
    // null.
    auto *run = reinterpret_cast<Run *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_TIMER:
        // SetTimer repeats until killed, so each timer is killed on its first tick. The send tick
        // then arms the quit timer, so the linger is counted from the message.
        KillTimer(window, wParam);
        if (wParam == kSendTimer && run) {
            sendMessage(*run);
            SetTimer(window, kQuitTimer, run->lingerMs, nullptr);
        } else if (wParam == kQuitTimer) {
            // DestroyWindow leads to WM_DESTROY and PostQuitMessage, which makes GetMessageW
            // return 0 and ends the loop in wWinMain.
            DestroyWindow(window);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT area;
        GetClientRect(window, &area);
        // A new brush is made and deleted on every paint, so no GDI object outlives the call.
        HBRUSH background = CreateSolidBrush(RGB(0x1e, 0x2a, 0x38));
        FillRect(dc, &area, background);
        DeleteObject(background);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0xe8, 0xee, 0xf5));
        if (run)
            DrawTextW(dc, run->text.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_WORDBREAK);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    Run run;
    int count = 0;
    // argv[0] is the program and is skipped. If the call fails, arguments stay empty and the usage
    // check exits with 2.
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; argv && i < count; ++i)
        run.arguments.emplace_back(argv[i]);
    if (argv)
        LocalFree(argv);

    const std::wstring program = programPath();
    std::string fields =
        "\"event\":\"started\",\"program\":" + winnative::jsonString(winnative::toUtf8(program)) +
        ",\"arguments\":[";
    for (size_t i = 0; i < run.arguments.size(); ++i)
        fields += (i ? "," : "") + winnative::jsonString(winnative::toUtf8(run.arguments[i]));
    std::wstring cwd(MAX_PATH * 4, L'\0');
    cwd.resize(GetCurrentDirectoryW(DWORD(cwd.size()), &cwd[0]));
    fields += "],\"cwd\":" + winnative::jsonString(winnative::toUtf8(cwd));
    // The start is recorded before the arguments are checked, so bad starts also leave a line.
    appendRecord(fields);
    if (run.arguments.size() < 3) {
        std::fprintf(stderr, "Usage: %s LAUNCHER_TITLE autolink|demo TOKEN\n",
                     winnative::toUtf8(program.substr(program.find_last_of(L"\\/") + 1)).c_str());
        return 2;
    }

    const DWORD delayMs = setting(L"QUILLOMAT_DEMOAPP_DELAY_MS", 3000);
    run.lingerMs = setting(L"QUILLOMAT_DEMOAPP_LINGER_MS", 0);
    run.command = environment(L"QUILLOMAT_DEMOAPP_COMMAND", L"close");
    // Without the variable, the token received as the third argument is sent back.
    run.token = environment(L"QUILLOMAT_DEMOAPP_TOKEN", run.arguments[2]);

    // The model name is the file name without its last extension; the dot > slash test ignores a
    // dot in a folder name: "C:\x\M1.exe" gives "M1", "C:\a.b\M1" gives "M1".
    const size_t slash = program.find_last_of(L"\\/") + 1;
    const size_t dot = program.find_last_of(L'.');
    const std::wstring model = program.substr(
        slash, dot != std::wstring::npos && dot > slash ? dot - slash : std::wstring::npos);
    // The delay is shown truncated to tenths: 3000 gives "3.0", 1250 gives "1.2". DT_VCENTER has
    // no effect on multi-line text, so leading blank lines push the text down.
    run.text = L"\r\n\r\n" + model + L" demo application\r\n\r\nstarted in " + run.arguments[1] +
               L" mode\r\n\r\nsending \"" + run.command + L"\" to the launcher in " +
               std::to_wstring(delayMs / 1000) + L"." + std::to_wstring(delayMs % 1000 / 100) +
               L" s";

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = L"QuillomatDemoApplication";
    RegisterClassW(&windowClass);
    HWND window =
        CreateWindowExW(0, windowClass.lpszClassName, model.c_str(),
                        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                        CW_USEDEFAULT, 540, 260, nullptr, nullptr, instance, nullptr);
    // Without a window the same steps run: wait, send, linger, and return the exit code.
    if (!window) {
        // Without a window the demo still does its job.
        std::fprintf(stderr, "demoapp: no window (error %lu)\n", GetLastError());
        Sleep(delayMs);
        sendMessage(run);
        Sleep(run.lingerMs);
        return run.exitCode;
    }
    // The pointer is stored before the send timer is armed, so the first WM_TIMER finds run.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&run));
    ShowWindow(window, show);
    SetTimer(window, kSendTimer, delayMs, nullptr);
    MSG message;
    // The loop also ends when GetMessageW returns -1 on error.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return run.exitCode;
}
