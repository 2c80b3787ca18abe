#include "platform/win/native/windowmessages.h"

#include <dbt.h>

#include <cstddef>
#include <cstring>

namespace winnative {

std::string copyDataPayload(const COPYDATASTRUCT *record)
{
    // The sender's byte count bounds the read: a payload without a terminating zero must not
    // run on into whatever follows it in the copy the system made.
    if (!record || !record->lpData || record->cbData == 0)
        return std::string();
    const char *bytes = static_cast<const char *>(record->lpData);
    const void *zero = std::memchr(bytes, 0, record->cbData);
    const size_t length =
        zero ? size_t(static_cast<const char *>(zero) - bytes) : size_t(record->cbData);
    return std::string(bytes, length);
}

WindowMessage decodeDeviceChange(WPARAM wParam, LPARAM lParam)
{
    WindowMessage decoded;
    if (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE)
        return decoded; // NotOurs: node changes, queries and the like
    decoded.kind = WindowMessage::Kind::OtherDeviceChange;
    const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(lParam);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return decoded;

    const auto *record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(header);
    // The name is zero-terminated; the record's size bounds it all the same.
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    const size_t room =
        header->dbch_size > nameOffset ? (header->dbch_size - nameOffset) / sizeof(wchar_t) : 0;
    size_t length = 0;
    while (length < room && record->dbcc_name[length] != L'\0')
        ++length;
    decoded.path.assign(record->dbcc_name, length);
    decoded.kind = wParam == DBT_DEVICEARRIVAL ? WindowMessage::Kind::InterfaceArrival
                                               : WindowMessage::Kind::InterfaceRemoval;
    return decoded;
}

WindowMessage decodeWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        WindowMessage decoded;
        decoded.kind = WindowMessage::Kind::ApplicationText;
        decoded.payload = copyDataPayload(reinterpret_cast<const COPYDATASTRUCT *>(lParam));
        return decoded;
    }
    if (message == WM_DEVICECHANGE)
        return decodeDeviceChange(wParam, lParam);
    return WindowMessage();
}

} // namespace winnative
