#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace platform {

class HidHotplugMonitorBackend;

// Arrival and removal of HID interfaces, reported with the interface path (the same text that
// enumerateHidInterfaces() lists). Create it on the GUI thread: the signals are emitted there.
class HidHotplugMonitor : public QObject
{
    Q_OBJECT
public:
    explicit HidHotplugMonitor(QObject *parent = nullptr);
    ~HidHotplugMonitor() override;

    // Starts listening; false (with the reason in the debug output) when the OS refuses.
    // Calling it again while running does nothing and returns true.
    bool start();
    bool isRunning() const;

    // Where the system delivers these notifications as messages to a window (Windows): the native
    // handle (QWidget::winId()) of the window whose nativeEvent() hands them on. Set it before
    // start(), once the window's flags are final (changing them makes a new native window).
    // There the two signals below are not emitted; elsewhere the handle is not used.
    void setNotificationWindow(quintptr nativeWindow) { m_notificationWindow = nativeWindow; }
    quintptr notificationWindow() const { return m_notificationWindow; }

signals:
    void interfaceArrived(const QString &path);
    void interfaceRemoved(const QString &path);

private:
    friend class HidHotplugMonitorBackend;
    std::unique_ptr<HidHotplugMonitorBackend> m_backend;
    quintptr m_notificationWindow = 0;
};

} // namespace platform
