#pragma once

#include "platform/hidtransport.h"

#include <QtGlobal>

#include <memory>
#include <mutex>

// An open HID device that notes when each report went out and came in, on the monotonic clock,
// and otherwise passes every call through unchanged. The worker does its I/O on whatever link
// HID_UsbTool holds, so a link built around this device shows where an exchange spends its time
// without touching the worker.
class TimedHidDevice : public platform::HidDevice
{
public:
    struct Marks
    {
        qint64 writeStartNs = 0; // the last write call began
        qint64 writeDoneNs = 0;  // ... and returned with the whole report sent
        qint64 firstReadNs = 0;  // the first report read after that write
        qint64 lastReadNs = 0;   // the latest report read after that write
        int reads = 0;           // reports read after that write
    };

    explicit TimedHidDevice(std::unique_ptr<platform::HidDevice> device);

    static qint64 nowNs();
    Marks marks() const;

    QString path() const override;
    platform::HidIoStatus writeReport(const platform::HidReport &report, int timeoutMs) override;
    platform::HidIoStatus readReport(platform::HidReport &report, int timeoutMs) override;
    void cancelPendingIo() override;
    bool isCancelled() const override;
    void discardPendingInput() override;

private:
    std::unique_ptr<platform::HidDevice> m_device;
    mutable std::mutex m_lock;
    Marks m_marks;
};
