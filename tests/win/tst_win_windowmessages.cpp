// The two native messages of the main window: WM_COPYDATA from a model application and
// WM_DEVICECHANGE for HID interfaces, decoded and delivered through a real window.

#include "platform/win/native/hidclass.h"
#include "platform/win/native/windowmessages.h"

#include "tests/win/wincheck.h"

#include <dbt.h>

#include <cstddef>
#include <cstring>
#include <vector>

using namespace winnative;
using Kind = WindowMessage::Kind;

namespace {

// The launcher's title, with the full-width parentheses a model application searches for.
const wchar_t kTitle[] = L"Quillomat\uFF08V1.0.0\uFF09";

int kindOf(const WindowMessage &message)
{
    return int(message.kind);
}

// A device-interface broadcast as the system builds it: header, class, then the name.
std::vector<unsigned char> interfaceBroadcast(const std::wstring &name, DWORD reportedSize = 0)
{
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    std::vector<unsigned char> buffer(nameOffset + (name.size() + 1) * sizeof(wchar_t) + 64, 0xAB);
    auto *record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W *>(buffer.data());
    record->dbcc_size =
        reportedSize ? reportedSize : DWORD(nameOffset + (name.size() + 1) * sizeof(wchar_t));
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_reserved = 0;
    std::memset(&record->dbcc_classguid, 0, sizeof record->dbcc_classguid);
    std::memcpy(record->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    return buffer;
}

const std::wstring kUnitPath =
    L"\\\\?\\hid#vid_0483&pid_5750#7&2a4c1b3&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

void copyDataPayloads()
{
    struct Row
    {
        const char *bytes;
        DWORD cbData;
        std::string expected;
    };
    const Row rows[] = {
        {"0123456789abcdef0123456789abcdef__MR__close", 44,
         "0123456789abcdef0123456789abcdef__MR__close"},             // with its terminating zero
        {"token__MR__close", 16, "token__MR__close"},                // no terminating zero
        {"token__MR__close", 5, "token"},                            // cbData bounds the read
        {"abc\0def", 8, "abc"},                                      // cut at the first zero
        {"\0abc", 5, ""},                                            // zero first: empty text
        {"close", 0, ""},                                            // nothing sent
        {"\xE8\xAE\xBE\xE5\xA4\x87", 7, "\xE8\xAE\xBE\xE5\xA4\x87"}, // UTF-8 kept as bytes
    };
    for (const Row &row : rows) {
        COPYDATASTRUCT record{};
        record.cbData = row.cbData;
        record.lpData = const_cast<char *>(row.bytes);
        WCHECK_EQ(copyDataPayload(&record), row.expected);
    }
    COPYDATASTRUCT nothing{};
    nothing.cbData = 16; // a null pointer with a size reads nothing
    WCHECK_EQ(copyDataPayload(&nothing), std::string());
    WCHECK_EQ(copyDataPayload(nullptr), std::string());
}

void deviceChangeDecoding()
{
    std::vector<unsigned char> arrival = interfaceBroadcast(kUnitPath);
    const LPARAM record = reinterpret_cast<LPARAM>(arrival.data());

    WindowMessage decoded = decodeWindowMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, record);
    WCHECK_EQ(kindOf(decoded), int(Kind::InterfaceArrival));
    WCHECK_EQ(decoded.path, kUnitPath);

    decoded = decodeWindowMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, record);
    WCHECK_EQ(kindOf(decoded), int(Kind::InterfaceRemoval));
    WCHECK_EQ(decoded.path, kUnitPath);

    // Other wParams are not ours, whatever lParam holds.
    WCHECK_EQ(kindOf(decodeWindowMessage(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0)),
              int(Kind::NotOurs));
    WCHECK_EQ(kindOf(decodeWindowMessage(WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, record)),
              int(Kind::NotOurs));

    // Arrival or removal of another device type is handled, with nothing to do.
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    WCHECK_EQ(kindOf(decodeWindowMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                                         reinterpret_cast<LPARAM>(&volume))),
              int(Kind::OtherDeviceChange));
    WCHECK_EQ(kindOf(decodeWindowMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                                         reinterpret_cast<LPARAM>(&volume))),
              int(Kind::OtherDeviceChange));
    WCHECK_EQ(kindOf(decodeWindowMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0)),
              int(Kind::OtherDeviceChange));

    // A name without its zero inside the record's size stops at the record's end.
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    std::vector<unsigned char> cut =
        interfaceBroadcast(L"\\\\?\\hid#abcdef", DWORD(nameOffset + 6 * sizeof(wchar_t)));
    decoded = decodeWindowMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                                  reinterpret_cast<LPARAM>(cut.data()));
    WCHECK_EQ(decoded.path, std::wstring(L"\\\\?\\hi"));

    WCHECK_EQ(kindOf(decodeWindowMessage(WM_PAINT, 0, 0)), int(Kind::NotOurs));
}

// A top-level window that records what its procedure decoded, as the main window's native-event
// hook does.
struct Recorder
{
    std::vector<WindowMessage> seen;
};

LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *recorder = reinterpret_cast<Recorder *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const WindowMessage decoded = decodeWindowMessage(message, wParam, lParam);
    if (recorder && decoded.kind != Kind::NotOurs) {
        recorder->seen.push_back(decoded);
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND createRecordingWindow(Recorder *recorder)
{
    static bool registered = false;
    const wchar_t *className = L"QuillomatTestWindow";
    if (!registered) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = recordingProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        registered = RegisterClassW(&windowClass) != 0;
    }
    HWND window = CreateWindowExW(0, className, kTitle, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window)
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(recorder));
    return window;
}

void notificationRegistrationAndDelivery()
{
    Recorder recorder;
    HWND window = createRecordingWindow(&recorder);
    WCHECK(window != nullptr);
    if (!window)
        return;
    DWORD error = 0;
    HDEVNOTIFY registration = registerHidInterfaceNotifications(window, &error);
    WCHECK(registration != nullptr);
    WCHECK_EQ(error, DWORD(0));

    std::vector<unsigned char> record = interfaceBroadcast(kUnitPath);
    WCHECK_EQ(SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                           reinterpret_cast<LPARAM>(record.data())),
              LRESULT(TRUE));
    WCHECK_EQ(SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                           reinterpret_cast<LPARAM>(record.data())),
              LRESULT(TRUE));
    WCHECK_EQ(recorder.seen.size(), size_t(2));
    if (recorder.seen.size() == 2) {
        WCHECK_EQ(kindOf(recorder.seen[0]), int(Kind::InterfaceArrival));
        WCHECK_EQ(kindOf(recorder.seen[1]), int(Kind::InterfaceRemoval));
        WCHECK_EQ(recorder.seen[1].path, kUnitPath);
    }
    if (registration)
        UnregisterDeviceNotification(registration);
    DestroyWindow(window);
}

// Starts the helper, which finds the window by its title and sends to it, and pumps this thread's
// messages until the helper has ended; returns the helper's exit code.
DWORD runPeer(const std::wstring &arguments)
{
    std::wstring line = L"\"" + wincheck::programFolder() + L"winpeer.exe\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 100;
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (GetTickCount64() < deadline) {
        const DWORD woken =
            MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 1000, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0)
            break;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    DWORD exitCode = 101;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

void copyDataFromSecondProcess()
{
    Recorder recorder;
    HWND window = createRecordingWindow(&recorder);
    WCHECK(window != nullptr);
    if (!window)
        return;
    struct Row
    {
        const wchar_t *hex; // '_' only groups the fields for the reader
        std::string expected;
    };
    const Row rows[] = {
        // token, separator and command, sent with the terminating zero
        {L"61626364__5F5F4D525F5F__636C6F736500", "abcd__MR__close"},
        // the same without a terminating zero: exactly cbData bytes
        {L"61626364__5F5F4D525F5F__636C6F7365", "abcd__MR__close"},
        // two separators in a row: the middle field is empty
        {L"746F6B5F5F4D525F5F5F5F4D525F5F636C6F736500", "tok__MR____MR__close"},
        // the bare command without separator
        {L"636C6F7365", "close"},
        {L"6E6F745F737570706F72745F6D6F64656C", "not_support_model"},
        // an empty payload: no data at all
        {L"-", ""},
        // bytes after a zero byte are not part of the text
        {L"61620063640065", "ab"},
        // UTF-8 text (the unit's Chinese name)
        {L"E8AEBEE5A48700", "\xE8\xAE\xBE\xE5\xA4\x87"},
    };
    for (const Row &row : rows) {
        std::wstring hex;
        for (const wchar_t *c = row.hex; *c; ++c)
            if (*c != L'_')
                hex += *c;
        const DWORD cbData = hex == L"-" ? 0 : DWORD(hex.size() / 2);
        recorder.seen.clear();
        WCHECK_EQ(runPeer(L"copydata \"" + std::wstring(kTitle) + L"\" " + hex + L" " +
                          std::to_wstring(cbData)),
                  DWORD(0));
        WCHECK_EQ(recorder.seen.size(), size_t(1));
        if (recorder.seen.size() == 1) {
            WCHECK_EQ(kindOf(recorder.seen[0]), int(Kind::ApplicationText));
            WCHECK_EQ(recorder.seen[0].payload, row.expected);
        }
    }
    DestroyWindow(window);
}

// The client that model applications link: the text arrives whole, with no zero of its own.
void messageClientReachesTheWindow()
{
    Recorder recorder;
    HWND window = createRecordingWindow(&recorder);
    if (!window) {
        WCHECK(window != nullptr);
        return;
    }
    // "0123abcd__MR__close"
    WCHECK_EQ(
        runPeer(L"appmsg \"" + std::wstring(kTitle) + L"\" 30313233616263645F5F4D525F5F636C6F7365"),
        DWORD(0));
    WCHECK_EQ(recorder.seen.size(), size_t(1));
    if (recorder.seen.size() == 1)
        WCHECK_EQ(recorder.seen[0].payload, std::string("0123abcd__MR__close"));
    DestroyWindow(window);
    // No window of that title: the client says so instead of waiting.
    WCHECK_EQ(runPeer(L"appmsg \"Quillomat\uFF08V0.0.0\uFF09\" 636C6F7365"), DWORD(7));
}

} // namespace

int main()
{
    return wincheck::runCases({
        {"copyDataPayloads", copyDataPayloads},
        {"deviceChangeDecoding", deviceChangeDecoding},
        {"notificationRegistrationAndDelivery", notificationRegistrationAndDelivery},
        {"copyDataFromSecondProcess", copyDataFromSecondProcess},
        {"messageClientReachesTheWindow", messageClientReachesTheWindow},
    });
}
