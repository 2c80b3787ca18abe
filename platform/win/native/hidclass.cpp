/*
 * Lists the present HID device interfaces through SetupAPI, opens each without access rights to
 * read its vendor, product and version numbers, and registers a window for HID interface arrival
 * and removal broadcasts. The device information set is held by a unique_ptr with InfoSetDeleter,
 * so every return frees it. A failure on one interface becomes a line in `problems` and the loop
 * moves to the next index, so one bad unit never hides the others.
 */
#include "platform/win/native/hidclass.h"

#include "platform/win/native/wintext.h"

#include <dbt.h>
// Some mingw-w64 releases declare the HID functions without C linkage for C++.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <memory>

namespace winnative {
namespace {

// Owns a device information set so that every return path frees it.
struct InfoSetDeleter
{
    void operator()(void *set) const { SetupDiDestroyDeviceInfoList(set); }
};

std::wstring interfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *interfaceData, DWORD *error)
{
    DWORD required = 0;
    // The first call only measures: with no buffer it fails but sets `required` to the length of
    // the whole variable-sized record, path included.
    SetupDiGetDeviceInterfaceDetailW(set, interfaceData, nullptr, 0, &required, nullptr);
    // A size too small for even the fixed part means the measuring call failed for another reason,
    // so its error is reported.
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        *error = GetLastError();
        return std::wstring();
    }
    // The record is variable-sized; its size field must name the fixed part only.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[required]());
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(buffer.get());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, interfaceData, detail, required, nullptr, nullptr)) {
        *error = GetLastError();
        return std::wstring();
    }
    return std::wstring(detail->DevicePath);
}

} // namespace

HidListing listPresentHidInterfaces()
{
    HidListing listing;
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    std::unique_ptr<void, InfoSetDeleter> set(
        SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (set.get() == INVALID_HANDLE_VALUE) {
        // release() keeps the deleter from being called on INVALID_HANDLE_VALUE, which is not a
        // set to destroy.
        set.release();
        listing.problems.push_back("the HID class cannot be listed: " + errorText(GetLastError()));
        return listing;
    }
    listing.listed = true;

    // Indices run from zero until SetupDiEnumDeviceInterfaces fails; ERROR_NO_MORE_ITEMS is the
    // normal end, and any other error is recorded before stopping.
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hidGuid, index, &interfaceData)) {
            const DWORD error = GetLastError();
            if (error != ERROR_NO_MORE_ITEMS)
                listing.problems.push_back("listing stopped at interface " + std::to_string(index) +
                                           ": " + errorText(error));
            break;
        }
        DWORD error = 0;
        HidInterface found;
        found.path = interfacePath(set.get(), &interfaceData, &error);
        if (found.path.empty()) {
            listing.problems.push_back("no path for interface " + std::to_string(index) + ": " +
                                       errorText(error));
            continue;
        }
        // No access rights: a query handle opens even while another program holds the device
        // exclusively, so a unit in use is still listed.
        HANDLE query = CreateFileW(found.path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (query == INVALID_HANDLE_VALUE) {
            listing.problems.push_back("cannot query " + toUtf8(found.path) + ": " +
                                       errorText(GetLastError()));
            continue;
        }
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        const bool read = HidD_GetAttributes(query, &attributes);
        // The error is taken before CloseHandle, which could overwrite the thread's last error.
        const DWORD attributeError = read ? 0 : GetLastError();
        CloseHandle(query);
        if (!read) {
            listing.problems.push_back("no attributes for " + toUtf8(found.path) + ": " +
                                       errorText(attributeError));
            continue;
        }
        // The numbers are copied only after HidD_GetAttributes succeeded, so each listed interface
        // carries values read from the device.
        found.vendorId = attributes.VendorID;
        found.productId = attributes.ProductID;
        found.versionNumber = attributes.VersionNumber;
        listing.interfaces.push_back(std::move(found));
    }
    return listing;
}

HDEVNOTIFY registerHidInterfaceNotifications(HWND window, DWORD *error)
{
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    // The filter names the HID class GUID, so only HID interface broadcasts are registered for
    // this window.
    HDEVNOTIFY registration =
        RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    *error = registration ? 0 : GetLastError();
    return registration;
}

} // namespace winnative
