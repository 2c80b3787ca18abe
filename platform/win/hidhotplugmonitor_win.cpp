#include "platform/hidhotplugmonitor.h"

#include "platform/win/native/hidclass.h"
#include "platform/win/native/wintext.h"

#include <QDebug>

namespace platform {

// Registers the notification window for HID interface broadcasts. The WM_DEVICECHANGE messages
// then reach that window's nativeEvent(), which decodes them (winnative::decodeWindowMessage);
// the registration lasts as long as the window and is never withdrawn.
class HidHotplugMonitorBackend
{
public:
    explicit HidHotplugMonitorBackend(HidHotplugMonitor *owner) : m_owner(owner) {}

    bool start()
    {
        if (m_registration)
            return true;
        const HWND window = reinterpret_cast<HWND>(m_owner->notificationWindow());
        if (!window) {
            qWarning() << "HID hot-plug: no window to deliver the notifications to; arrivals and "
                          "removals go unseen";
            return false;
        }
        DWORD error = 0;
        m_registration = winnative::registerHidInterfaceNotifications(window, &error);
        if (!m_registration) {
            qWarning() << "HID hot-plug: RegisterDeviceNotificationW failed:"
                       << QString::fromStdString(winnative::errorText(error));
            return false;
        }
        return true;
    }

    bool isRunning() const { return m_registration != nullptr; }

private:
    HidHotplugMonitor *m_owner;
    HDEVNOTIFY m_registration = nullptr;
};

HidHotplugMonitor::HidHotplugMonitor(QObject *parent)
    : QObject(parent), m_backend(std::make_unique<HidHotplugMonitorBackend>(this))
{
}

HidHotplugMonitor::~HidHotplugMonitor() = default;

bool HidHotplugMonitor::start()
{
    return m_backend->start();
}

bool HidHotplugMonitor::isRunning() const
{
    return m_backend->isRunning();
}

} // namespace platform
