/*
 * Keeps the process-wide state of the unit's USB connection in static members: the matching
 * interface paths, the chosen path and index, and the shared HidLink that workers copy through
 * currentLink. ConnectUSB picks a path that differs from the one saved under the Path setting,
 * opens it, and saves it; failing that, it falls back to the configured index or to the other
 * listed paths. CloseUSB and every reopen go through releaseHandle. releaseHandle cancels the
 * holder's pending I/O and keeps only a weak reference, so IsPreviousLinkHeld reports whether an
 * earlier worker still holds a link.
 */
#include "device/hidusbtool.h"

#include "common/appglobals.h"
#include "platform/hidhotplugmonitor.h"

#include <QDebug>
#include <QSettings>

#include <algorithm>
#include <cerrno>

QString HID_UsbTool::m_DevicePath;
QStringList HID_UsbTool::m_DeviceList;
int HID_UsbTool::m_DeviceIndex = 0;
std::shared_ptr<platform::HidLink> HID_UsbTool::m_Handle;
std::atomic<bool> HID_UsbTool::m_DeviceOpen{false};
std::atomic<bool> HID_UsbTool::m_WorkerActive{false};
// Weak references to released links, kept only while some worker may still hold them.
std::vector<std::weak_ptr<platform::HidLink>> HID_UsbTool::s_releasedLinks;

namespace {

QString pathKey()
{
    return QStringLiteral("Path");
}
QString nameKey()
{
    return QStringLiteral("Name");
}

} // namespace

HID_UsbTool::HID_UsbTool(QObject *parent)
    : QObject(parent), m_hotplugMonitor(new platform::HidHotplugMonitor(this))
{
}

HID_UsbTool::~HID_UsbTool() = default;

void HID_UsbTool::RegisterHIDNotify()
{
    if (!m_hotplugMonitor->start())
        qWarning() << "RegisterHIDNotify: unit arrivals and removals will not be noticed";
}

bool HID_UsbTool::FindUSBDevice()
{
    m_DeviceList.clear();
    // The open flag stays as it is: only finding nothing at all clears it.
    if (m_Handle)
        releaseHandle();

    const QVector<platform::HidInterfaceInfo> interfaces =
        platform::enumerateHidInterfaces({{kVendorId, kProductId}});
    for (const platform::HidInterfaceInfo &info : interfaces) {
        // Enumeration is filtered by vendor and product, and an interface is then also required to
        // carry the expected version number.
        if (info.vendorId == kVendorId && info.productId == kProductId &&
            info.versionNumber == kVersionNumber)
            m_DeviceList.append(info.path);
    }
    if (m_DeviceList.isEmpty()) {
        // When no unit is found, the whole settings group is wiped and rewritten with only the
        // name, and the open flag is cleared.
        ResetUsbSettings();
        m_DeviceOpen = false;
        return false;
    }
    return true;
}

bool HID_UsbTool::SelectFreeDevice()
{
    // A set path that is still free is kept without enumerating; otherwise the first free path in
    // a fresh list is taken.
    if (!m_DevicePath.isEmpty() && IsPathFree(m_DevicePath))
        return true;
    if (!FindUSBDevice())
        return false;
    for (const QString &path : qAsConst(m_DeviceList)) {
        if (IsPathFree(path)) {
            m_DevicePath = path;
            return true;
        }
    }
    m_DevicePath.clear();
    return false;
}

bool HID_UsbTool::IsPathFree(const QString &path)
{
    QSettings settings(AppGlobals::productName(), AppGlobals::usbSettingsGroup());
    // When the settings cannot be read, the path is written and treated as free.
    if (settings.status() != QSettings::NoError) {
        settings.setValue(pathKey(), path);
        return true;
    }
    // A path is free when it differs from the saved one, so with nothing saved every non-empty
    // path is free.
    return settings.value(pathKey()).toString() != path;
}

bool HID_UsbTool::OpenUSB()
{
    platform::HidOpenResult opened = platform::openHidDevice(m_DevicePath);
    if (!opened.device)
        return false;
    opened.device->discardPendingInput();
    if (m_Handle)
        releaseHandle(); // never lose an open link without cancelling its holder's wait
    // The new link starts with this object as its only holder; a worker created afterwards takes
    // its own reference.
    m_Handle = std::make_shared<platform::HidLink>(std::move(opened.device));
    m_DeviceOpen = true;
    // Saving makes IsPathFree report this path as taken from now on.
    SaveDevicePath();
    return true;
}

bool HID_UsbTool::ConnectUSB()
{
    if (SelectFreeDevice()) {
        // A direct open is accepted only for index 0. For any other index, ReOpenByIndex releases
        // that link and opens the path at the index instead.
        if (OpenUSB() && m_DeviceIndex == 0)
            return true;
        if (ReOpenByIndex())
            return true;
    }
    // Iterates over a copy of the list, so the list can change during the loop without disturbing
    // it.
    for (const QString &path : QStringList(m_DeviceList)) {
        if (!IsPathFree(path))
            continue;
        m_DevicePath = path;
        if (OpenUSB())
            return true;
    }
    m_DevicePath.clear();
    return false;
}

bool HID_UsbTool::ReOpenByIndex()
{
    RemoveDevicePath();
    if (m_Handle)
        releaseHandle();
    FindUSBDevice();
    // With two paths, index 1 opens the second, while index 2 or a negative index fails without
    // opening anything.
    if (m_DeviceIndex < 0 || m_DeviceIndex >= m_DeviceList.size())
        return false;
    m_DevicePath = m_DeviceList.at(m_DeviceIndex);
    return OpenUSB();
}

bool HID_UsbTool::CloseUSB()
{
    if (m_Handle) {
        // The descriptor is closed here only when no worker holds the link any more; then errno
        // carries the close's outcome, as the system's last error would elsewhere.
        errno = 0;
        releaseHandle();
        qDebug() << "~~~~~~~~~~CloseUSB~~~~~~~~~" << errno;
    }
    // Clearing both flags makes a running worker's loop pause and its send and read steps give up.
    m_WorkerActive = false;
    m_DeviceOpen = false;
    RemoveDevicePath();
    return true;
}

void HID_UsbTool::SaveDevicePath()
{
    QSettings settings(AppGlobals::productName(), AppGlobals::usbSettingsGroup());
    if (settings.status() == QSettings::NoError)
        settings.setValue(pathKey(), m_DevicePath);
}

void HID_UsbTool::RemoveDevicePath()
{
    QSettings settings(AppGlobals::productName(), AppGlobals::usbSettingsGroup());
    // The key is removed only when it holds a path.
    if (!settings.value(pathKey()).toString().isEmpty())
        settings.remove(pathKey());
}

void HID_UsbTool::ResetUsbSettings()
{
    QSettings settings(AppGlobals::productName(), AppGlobals::usbSettingsGroup());
    settings.clear();
    settings.setValue(nameKey(), AppGlobals::productName());
}

std::shared_ptr<platform::HidLink> HID_UsbTool::currentLink()
{
    // Null while no link is open; each caller gets its own reference.
    return m_Handle;
}

bool HID_UsbTool::IsPreviousLinkHeld()
{
    // Expired entries are dropped first, so the result is true only while some released link still
    // has a holder.
    s_releasedLinks.erase(
        std::remove_if(s_releasedLinks.begin(), s_releasedLinks.end(),
                       [](const std::weak_ptr<platform::HidLink> &link) { return link.expired(); }),
        s_releasedLinks.end());
    return !s_releasedLinks.empty();
}

void HID_UsbTool::releaseHandle()
{
    // Wake the holder's pending wait first: its worker then leaves its I/O and lets go, which
    // is what finally closes the descriptor.
    m_Handle->cancel();
    // The weak reference is taken before the reset. If it is already expired afterwards, this
    // object was the last holder, and the descriptor closed here.
    std::weak_ptr<platform::HidLink> released = m_Handle;
    m_Handle.reset();
    if (!released.expired())
        s_releasedLinks.push_back(released);
    IsPreviousLinkHeld(); // drops records of links that are gone
}
