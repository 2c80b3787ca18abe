#pragma once

#include "device/hidlink.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

namespace platform {
class HidHotplugMonitor;
}

// Finds the DSP unit among the HID interfaces, opens it exclusively for one device run and closes
// it again, and keeps the per-user claim record of the path this program holds. The link state
// is class-wide: there is at most one device link per process.
//
// Threads: every operation runs on the GUI thread. A worker never reads m_Handle; it takes its
// own reference with currentLink() when it is created (on the GUI thread) and keeps it until it
// is destroyed. m_DeviceOpen and m_WorkerActive are the only members it reads directly.
class HID_UsbTool : public QObject
{
    Q_OBJECT
public:
    static constexpr int REPORT_LEN = platform::kHidReportLength;
    static constexpr quint16 kVendorId = 0x0483;
    static constexpr quint16 kProductId = 0x5750;
    static constexpr quint16 kVersionNumber = 0x0200;

    explicit HID_UsbTool(QObject *parent = nullptr);
    ~HID_UsbTool() override;

    // Starts the arrival/removal notifications of HID interfaces. The monitor exists from
    // construction, so its signals can be connected before this call.
    void RegisterHIDNotify();
    platform::HidHotplugMonitor *hotplugMonitor() const { return m_hotplugMonitor; }

    bool FindUSBDevice();
    bool SelectFreeDevice();
    bool IsPathFree(const QString &path);
    bool OpenUSB();
    bool ConnectUSB();
    bool ReOpenByIndex();
    bool CloseUSB();

    void SaveDevicePath();
    void RemoveDevicePath();
    void ResetUsbSettings();

    // The open link for a new worker to hold (null when nothing is open). GUI thread only.
    static std::shared_ptr<platform::HidLink> currentLink();

    // True while a link closed earlier is still held by someone (a worker that has not yet left
    // its I/O). The controller opens no device for a new run while this holds; the old worker's
    // wait was cancelled, so its finished() follows shortly.
    static bool IsPreviousLinkHeld();

    static QString m_DevicePath;
    static QStringList m_DeviceList;
    static int m_DeviceIndex;
    // The open device and its report buffers (m_Handle->m_InReport, m_Handle->m_OutReport);
    // null when closed.
    static std::shared_ptr<platform::HidLink> m_Handle;
    static std::atomic<bool> m_DeviceOpen;
    static std::atomic<bool> m_WorkerActive;

private:
    // Cancels the pending I/O of the open link and drops this reference; remembers it so that
    // IsPreviousLinkHeld() can tell when its last holder has let go.
    static void releaseHandle();

    static std::vector<std::weak_ptr<platform::HidLink>> s_releasedLinks;

    platform::HidHotplugMonitor *m_hotplugMonitor = nullptr;
};
