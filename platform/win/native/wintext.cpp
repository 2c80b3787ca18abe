/*
 * Converts between UTF-16, UTF-8 and code-page bytes with the Win32 two-call pattern (measure the
 * length, then fill), turns Win32 error codes into numbered UTF-8 messages, and quotes UTF-8 text
 * as a JSON string.
 */
#include "platform/win/native/wintext.h"

#include <cstdio>

namespace winnative {

std::string errorText(DWORD error)
{
    wchar_t *message = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text, so the buffer argument is
    // the address of `message`, cast; LocalFree releases it afterwards.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&message), 0, nullptr);
    std::wstring text;
    if (length > 0 && message)
        text.assign(message, length);
    LocalFree(message);
    // System messages end in a line break; trimming it keeps the text on one line.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    std::string result = std::to_string(error);
    if (!text.empty())
        result += ": " + toUtf8(text);
    return result;
}

std::string toUtf8(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    // A failed measuring call (size 0) gives an empty string rather than a negative length.
    std::string result(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &result[0], size, nullptr,
                            nullptr);
    return result;
}

std::wstring fromCodePage(const std::string &bytes, UINT codePage)
{
    if (bytes.empty())
        return std::wstring();
    const int size = MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring result(size_t(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), &result[0], size);
    return result;
}

std::wstring fromUtf8(const std::string &text)
{
    return fromCodePage(text, CP_UTF8);
}

std::string jsonString(const std::string &utf8)
{
    std::string quoted = "\"";
    for (const unsigned char c : utf8) {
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

} // namespace winnative
