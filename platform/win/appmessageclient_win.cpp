#include "platform/appmessageclient.h"

#include <windows.h>

namespace appmessage {

namespace {

bool fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

std::wstring wide(const std::string &utf8)
{
    if (utf8.empty())
        return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(size_t(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &text[0], size);
    return text;
}

} // namespace

bool sendToLauncher(const std::string &launcherTitle, const std::string &payload,
                    std::string *error)
{
    if (payload.size() > maxMessageBytes)
        return fail(error, "message of " + std::to_string(payload.size()) +
                               " bytes; a launcher reads at most " +
                               std::to_string(maxMessageBytes));
    const std::wstring title = wide(launcherTitle);
    HWND window = FindWindowW(nullptr, title.c_str());
    if (!window)
        return fail(error, "no launcher window titled " + launcherTitle);

    // The text travels with its terminating zero; the launcher reads up to the first zero byte
    // and never past the byte count.
    std::string bytes = payload;
    bytes.push_back('\0');
    COPYDATASTRUCT record{};
    record.dwData = 0;
    record.cbData = DWORD(bytes.size());
    record.lpData = &bytes[0];
    // A launcher that hangs must not hang the application: it gets two seconds, as on Linux.
    // The launcher answers a handled message with 0, so the answer itself says nothing.
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record),
                             SMTO_BLOCK | SMTO_ABORTIFHUNG, 2000, &answer))
        return fail(error, "the launcher window did not take the message (error " +
                               std::to_string(GetLastError()) + ")");
    return true;
}

} // namespace appmessage
