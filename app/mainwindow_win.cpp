#include "app/mainwindow.h"

#include "platform/win/native/windowmessages.h"

#include <windows.h>

// Windows delivers both notification sources as messages to this window: WM_COPYDATA from a
// started model application (it finds the window by its title) and WM_DEVICECHANGE for the HID
// interfaces registered by HID_UsbTool::RegisterHIDNotify. The decoding lives in
// platform/win/native and is tested under wine; this only routes. The result slot is never
// written, so a handled message answers its sender with the default 0.
bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    if (eventType != "windows_generic_MSG")
        return QMainWindow::nativeEvent(eventType, message, result);
    const MSG *msg = static_cast<const MSG *>(message);
    const winnative::WindowMessage decoded =
        winnative::decodeWindowMessage(msg->message, msg->wParam, msg->lParam);
    using Kind = winnative::WindowMessage::Kind;
    switch (decoded.kind) {
    case Kind::ApplicationText:
        handleApplicationMessage(QByteArray::fromStdString(decoded.payload));
        return true;
    case Kind::InterfaceArrival:
        handleDeviceArrival();
        return true;
    case Kind::InterfaceRemoval:
        handleDeviceRemoval(QString::fromStdWString(decoded.path));
        return true;
    case Kind::OtherDeviceChange:
        return true;
    case Kind::NotOurs:
        break;
    }
    return QMainWindow::nativeEvent(eventType, message, result);
}
