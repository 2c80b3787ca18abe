/*
 * Reports hidraw interfaces as they appear and disappear. HidHotplugMonitor forwards to a backend
 * that opens a udev netlink monitor filtered to the hidraw subsystem and wraps the monitor's
 * descriptor in a QSocketNotifier. Each time the descriptor becomes readable, the backend drains
 * every queued event and emits interfaceArrived or interfaceRemoved with the device node's path.
 * Nothing is seen until start() succeeds.
 */
#include "platform/hidhotplugmonitor.h"

#include <QDebug>
#include <QFile>
#include <QSocketNotifier>

#include <libudev.h>

namespace platform {

// Listens to udev's hidraw events on the thread that created the monitor.
class HidHotplugMonitorBackend
{
public:
    explicit HidHotplugMonitorBackend(HidHotplugMonitor *owner) : m_owner(owner) {}

    ~HidHotplugMonitorBackend()
    {
        // The notifier goes first because it watches a descriptor that belongs to the monitor
        // released just below.
        delete m_notifier;
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        if (m_context)
            udev_unref(m_context);
    }

    bool start()
    {
        // A second call after a successful start returns true without opening another udev
        // context.
        if (m_notifier)
            return true;
        m_context = udev_new();
        if (!m_context) {
            qWarning() << "HID hot-plug: libudev is not available; arrivals and removals go unseen";
            return false;
        }
        m_monitor = udev_monitor_new_from_netlink(m_context, "udev");
        if (!m_monitor ||
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0) {
            qWarning()
                << "HID hot-plug: cannot listen to udev events; arrivals and removals go unseen";
            return false;
        }
        m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read);
        // The lambda captures the backend, which the owner holds for its whole life, and m_owner
        // is the connection's context, so the slot runs on the owner's thread.
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_owner,
                         [this] { drainEvents(); });
        return true;
    }

    // A notifier exists only after the monitor has been filtered and told to receive, so this is
    // true only after a fully successful start().
    bool isRunning() const { return m_notifier != nullptr; }

private:
    void drainEvents()
    {
        // The socket is non-blocking: take every queued event so none piles up unread.
        while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
            const char *action = udev_device_get_action(device);
            const char *node = udev_device_get_devnode(device);
            // Events without an action or a device node are dropped, and actions other than "add"
            // and "remove" (for example "change") emit nothing.
            if (action && node) {
                const QString path = QFile::decodeName(node);
                if (qstrcmp(action, "add") == 0)
                    emit m_owner->interfaceArrived(path);
                else if (qstrcmp(action, "remove") == 0)
                    emit m_owner->interfaceRemoved(path);
            }
            udev_device_unref(device);
        }
    }

    HidHotplugMonitor *m_owner;
    udev *m_context = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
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
