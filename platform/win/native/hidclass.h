#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The HID device class as the device link needs it: which interfaces are present, with the three
// numbers that identify a unit, and the registration of a window for their arrival and removal.
namespace winnative {

struct HidInterface
{
    std::wstring path; // device interface path, what CreateFileW opens
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
};

struct HidListing
{
    bool listed = false; // false when the class could not be asked at all
    std::vector<HidInterface> interfaces;
    // Why an interface or the whole listing was skipped, for the caller's debug output.
    std::vector<std::string> problems;
};

// Every present interface of the HID class whose attributes could be read, in the system's
// order. Interfaces that cannot be opened for a query or whose attributes cannot be read are
// skipped, with a line in `problems`.
HidListing listPresentHidInterfaces();

// Registers the window for WM_DEVICECHANGE broadcasts about HID interfaces. Returns the
// registration (never unregistered by the launcher: it lasts as long as the window) or null, with
// the Win32 error in *error.
HDEVNOTIFY registerHidInterfaceNotifications(HWND window, DWORD *error);

} // namespace winnative
