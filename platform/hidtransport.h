#pragma once

#include <QString>
#include <QVector>

#include <array>
#include <memory>

// The operating system's HID facilities as the device link needs them. Each OS implements them in
// its own folder (platform/linux/hid*_linux.cpp, later platform/win/); nothing in this header
// depends on the OS, so a back end built on overlapped I/O (cancel by CancelIoEx) fits behind the
// same calls as the Linux one (poll on the node plus an eventfd).
namespace platform {

// One report ID byte followed by 64 data bytes, for input and output reports alike.
constexpr int kHidReportLength = 65;
using HidReport = std::array<unsigned char, kHidReportLength>;

struct HidInterfaceInfo
{
    QString path; // what openHidDevice() takes, e.g. "/dev/hidraw3"
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint16 versionNumber = 0; // bcdDevice of the USB device
};

// Vendor and product numbers of a USB device.
struct HidUsbId
{
    quint16 vendorId = 0;
    quint16 productId = 0;
};

// Every HID interface that is present and that this user may open, in the system's order.
// Interfaces whose node exists but cannot be opened are left out. For those whose numbers are in
// `hintFor` the debug output says how to grant access; for any other device it says nothing: on
// a desktop the keyboard's and mouse's nodes are root-only, and a warning for each of them at
// every hot-plug would hide the one that matters.
QVector<HidInterfaceInfo> enumerateHidInterfaces(const QVector<HidUsbId> &hintFor = {});

enum class HidIoStatus
{
    Done,      // the whole report was written, or one report was read
    TimedOut,  // the time limit passed first; the device is still usable
    Cancelled, // cancelPendingIo() was called (now or earlier)
    Error      // the device failed or is gone; the debug output says why
};

// An exclusively opened HID interface. All I/O calls may block up to their time limit and are
// meant for one I/O thread at a time; cancelPendingIo() may be called from any thread.
class HidDevice
{
public:
    virtual ~HidDevice() = default;
    HidDevice(const HidDevice &) = delete;
    HidDevice &operator=(const HidDevice &) = delete;

    virtual QString path() const = 0;

    // Sends all 65 bytes; byte 0 is the report ID (0 for this unit).
    virtual HidIoStatus writeReport(const HidReport &report, int timeoutMs) = 0;

    // Receives exactly one input report: data into bytes 1..64, byte 0 set to the report ID
    // (0 for this unit). On any status other than Done the buffer is left untouched.
    virtual HidIoStatus readReport(HidReport &report, int timeoutMs) = 0;

    // Ends a wait in progress at once and makes every later call return Cancelled. Safe to call
    // from another thread and more than once. The device stays open until it is destroyed, so
    // its descriptor cannot be reused under a thread that is still inside an I/O call.
    virtual void cancelPendingIo() = 0;
    virtual bool isCancelled() const = 0;

    // Drops input reports that arrived before this call (and, where the OS has them, queued
    // output reports). Errors are only logged.
    virtual void discardPendingInput() = 0;

protected:
    HidDevice() = default;
};

enum class HidOpenError
{
    None,
    NotFound,         // the node vanished
    Busy,             // another handle holds it exclusively
    PermissionDenied, // the user may not open it (see the udev rule)
    Failed            // anything else
};

struct HidOpenResult
{
    std::unique_ptr<HidDevice> device; // set only when error is None
    HidOpenError error = HidOpenError::Failed;
};

// Opens a path for reading and writing, exclusively: a second open of the same interface,
// from this process or another, fails with Busy while the first is alive.
HidOpenResult openHidDevice(const QString &path);

} // namespace platform
