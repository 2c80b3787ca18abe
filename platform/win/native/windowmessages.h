#pragma once

#include <windows.h>

#include <string>

// The two native messages the launcher's main window acts on, decoded without any toolkit:
// WM_COPYDATA from a started model application and WM_DEVICECHANGE for HID interfaces.
namespace winnative {

struct WindowMessage
{
    enum class Kind
    {
        NotOurs,          // any other message: the window procedure goes on as usual
        ApplicationText,  // WM_COPYDATA: `payload` holds the text bytes
        InterfaceArrival, // WM_DEVICECHANGE, DBT_DEVICEARRIVAL of a device interface
        InterfaceRemoval, // WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE of a device interface
        OtherDeviceChange // arrival or removal of another device type: handled, nothing to do
    };
    Kind kind = Kind::NotOurs;
    std::string payload; // ApplicationText: at most cbData bytes, cut at the first zero byte
    std::wstring path;   // InterfaceArrival/InterfaceRemoval: the interface name
};

WindowMessage decodeWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);

// The parts on their own, for callers that already know the message.
std::string copyDataPayload(const COPYDATASTRUCT *record);
WindowMessage decodeDeviceChange(WPARAM wParam, LPARAM lParam);

} // namespace winnative
