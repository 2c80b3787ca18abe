#pragma once

#include <windows.h>

#include <string>

// Text conversions and error texts for the Qt-free Windows layer. The Qt adapters turn the
// results into QString; everything here uses the Win32 API and the standard library only.
namespace winnative {

// The system's message for a Win32 error code, as UTF-8, with the number in front
// ("5: Access is denied."), so that an unknown code still says something.
std::string errorText(DWORD error);

// UTF-16 to UTF-8 and back; invalid sequences become U+FFFD.
std::string toUtf8(const std::wstring &text);
std::wstring fromUtf8(const std::string &text);

// UTF-8 text as a JSON string, quotes included: the records the Windows test programs write.
std::string jsonString(const std::string &utf8);

// Bytes in the given code page (CP_ACP for the local 8-bit code page) to UTF-16.
std::wstring fromCodePage(const std::string &bytes, UINT codePage);

} // namespace winnative
