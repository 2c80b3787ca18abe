#pragma once

#include "platform/hidtransport.h"

#include <memory>

namespace platform {

// One open device together with its two report buffers: the unit of lifetime of a device run.
// The GUI thread and the worker of the run each hold a reference. Closing on the GUI thread only
// cancels the pending wait and drops that reference; the descriptor and the buffers go away when
// the last holder (normally the worker, after leaving its I/O) lets go. So a late read of an old
// worker can never land in a newer device or in a reused descriptor.
class HidLink
{
public:
    explicit HidLink(std::unique_ptr<HidDevice> device) : m_device(std::move(device)) {}
    HidLink(const HidLink &) = delete;
    HidLink &operator=(const HidLink &) = delete;

    HidDevice &device() { return *m_device; }
    QString path() const { return m_device->path(); }

    // Writes m_OutReport / reads into m_InReport on the holder's thread.
    HidIoStatus writeOutReport(int timeoutMs)
    {
        return m_device->writeReport(m_OutReport, timeoutMs);
    }
    HidIoStatus readInReport(int timeoutMs) { return m_device->readReport(m_InReport, timeoutMs); }

    // Any thread: wakes the holder's pending wait; every later I/O call returns Cancelled.
    void cancel() { m_device->cancelPendingIo(); }
    bool isCancelled() const { return m_device->isCancelled(); }

    // Byte 0 is the report ID, bytes 1..64 the data. Only the thread doing the I/O touches them.
    HidReport m_InReport{};
    HidReport m_OutReport{};

private:
    std::unique_ptr<HidDevice> m_device;
};

} // namespace platform
