// The Windows demo model application and the message tool against a window titled as the
// launcher: each must find the window by that title (full-width brackets and all, which the ANSI
// code page cannot carry) and hand over "<token>__MR__<command>" as a real model application does.

#include "platform/win/native/windowmessages.h"

#include "tests/win/wincheck.h"

#include <string>
#include <vector>

using namespace winnative;

namespace {

// The title arrives as the program's first argument, full-width parentheses included.
const wchar_t kTitle[] = L"Quillomat\uFF08V1.0.0\uFF09";

// The window procedure appends here, and each case clears it before a run, so the size checks
// count only that run's messages.
std::vector<std::string> received;

// Only application text is recorded and answered with TRUE, so the sender sees it as handled;
// every other message goes to DefWindowProcW.
LRESULT CALLBACK launcherProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const WindowMessage decoded = decodeWindowMessage(message, wParam, lParam);
    if (decoded.kind == WindowMessage::Kind::ApplicationText) {
        received.push_back(decoded.payload);
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Both cases that need a window call this; on the second call the class name is already
// registered, and CreateWindowExW still finds the class by that name.
HWND createLauncherWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = launcherProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuillomatDemoTestWindow";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, kTitle, WS_OVERLAPPEDWINDOW, 0, 0, 200,
                           100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The demo writes its record to this path, which it gets through QUILLOMAT_DEMOAPP_RECORD; callers
// delete the file before a run so that readRecord sees only that run.
std::wstring recordPath()
{
    return wincheck::programFolder() + L"demoapp-test-record.jsonl";
}

// Starts a program from beside this test and pumps this thread's messages until it has ended;
// returns its exit code.
DWORD runBeside(const wchar_t *program, const std::wstring &arguments)
{
    // The program path is quoted so that a folder with spaces stays one argument, and the
    // arguments are appended as given, so callers quote the title themselves. CreateProcessW may
    // write into the command line, which is why it gets a writable buffer.
    std::wstring line = L"\"" + wincheck::programFolder() + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 100;
    // A plain wait would not be enough: a message sent from another process to a window of this
    // thread is only delivered while this thread calls message functions. So the loop wakes at
    // least once a second and drains the queue, also after the wake that reports the end, for up
    // to 60 s.
    const ULONGLONG deadline = GetTickCount64() + 60000;
    DWORD woken = WAIT_TIMEOUT;
    while (woken != WAIT_OBJECT_0 && GetTickCount64() < deadline) {
        woken = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 1000, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // Exit codes 100, 101 and 102 mark a failed launch, an unreadable exit code and a run that
    // outlived the deadline. The 5 s wait lets a terminated process finish before its code is
    // read.
    if (woken != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 102);
    DWORD exitCode = 101;
    WaitForSingleObject(process.hProcess, 5000);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

DWORD runDemo(const std::wstring &arguments, const std::wstring &command)
{
    // The child inherits this process's environment, because lpEnvironment is null. Passing null
    // as the value removes the variable, so an empty command leaves the demo on its default, which
    // the first row expects to be close.
    SetEnvironmentVariableW(L"QUILLOMAT_DEMOAPP_DELAY_MS", L"0");
    SetEnvironmentVariableW(L"QUILLOMAT_DEMOAPP_RECORD", recordPath().c_str());
    SetEnvironmentVariableW(L"QUILLOMAT_DEMOAPP_COMMAND",
                            command.empty() ? nullptr : command.c_str());
    return runBeside(L"quillomat-demoapp.exe", arguments);
}

// A missing file yields an empty string, so the find checks fail instead of the case crashing.
// ReadFile succeeds with zero bytes at end of file, and that ends the loop.
std::string readRecord()
{
    std::string text;
    HANDLE file = CreateFileW(recordPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

void sendsItsCommandToTheLauncherWindow()
{
    HWND window = createLauncherWindow();
    WCHECK(window != nullptr);
    if (!window)
        return;
    struct Row
    {
        std::wstring command; // empty: the default
        std::string expected;
    };
    const Row rows[] = {
        {L"", "0123456789abcdef0123456789abcdef__MR__close"},
        {L"not_support_model", "0123456789abcdef0123456789abcdef__MR__not_support_model"},
    };
    // Each row starts from an empty inbox and no record file, so a message or record left over
    // from the previous row cannot pass this one.
    for (const Row &row : rows) {
        received.clear();
        DeleteFileW(recordPath().c_str());
        WCHECK_EQ(
            runDemo(L"\"" + std::wstring(kTitle) + L"\" autolink 0123456789abcdef0123456789abcdef",
                    row.command),
            DWORD(0));
        WCHECK_EQ(received.size(), size_t(1));
        if (received.size() == 1)
            WCHECK_EQ(received[0], row.expected);
        // The start record holds the three arguments as UTF-8, the title's brackets included.
        const std::string record = readRecord();
        WCHECK(record.find("\"arguments\":[\"Quillomat\xEF\xBC\x88V1.0.0\xEF\xBC\x89\","
                           "\"autolink\",\"0123456789abcdef0123456789abcdef\"]") !=
               std::string::npos);
        WCHECK(record.find("\"sent\":true") != std::string::npos);
    }
    DestroyWindow(window);
}

// No window carries this title, so the demo must exit 1, send nothing and record that nothing was
// sent.
void saysSoWhenNoLauncherListens()
{
    received.clear();
    DeleteFileW(recordPath().c_str());
    WCHECK_EQ(runDemo(L"\"Quillomat\uFF08V0.0.0\uFF09\" demo abc", L""), DWORD(1));
    WCHECK(received.empty());
    WCHECK(readRecord().find("\"sent\":false") != std::string::npos);
    // Too few arguments: a usage error, and no message to anyone.
    WCHECK_EQ(runDemo(L"\"" + std::wstring(kTitle) + L"\" autolink", L""), DWORD(2));
}

// The tool gets the whole text, separator included, and must deliver it unchanged as one message.
void messageToolFindsTheLauncherWindow()
{
    HWND window = createLauncherWindow();
    WCHECK(window != nullptr);
    if (!window)
        return;
    received.clear();
    WCHECK_EQ(
        runBeside(L"quillomat-appmsg.exe", L"\"" + std::wstring(kTitle) + L"\" abc__MR__close"),
        DWORD(0));
    WCHECK_EQ(received.size(), size_t(1));
    if (received.size() == 1)
        WCHECK_EQ(received[0], std::string("abc__MR__close"));
    DestroyWindow(window);
}

} // namespace

int main()
{
    return wincheck::runCases({
        {"sendsItsCommandToTheLauncherWindow", sendsItsCommandToTheLauncherWindow},
        {"saysSoWhenNoLauncherListens", saysSoWhenNoLauncherListens},
        {"messageToolFindsTheLauncherWindow", messageToolFindsTheLauncherWindow},
    });
}
