#include "platform/hidtransport.h"
#include "platform/linux/hidpermissionhint.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <libudev.h>
#include <unistd.h>

namespace platform {
namespace {

bool readHexAttribute(udev_device *device, const char *name, quint16 *value)
{
    const char *text = udev_device_get_sysattr_value(device, name);
    if (!text)
        return false;
    bool ok = false;
    const uint number = QByteArray(text).trimmed().toUInt(&ok, 16);
    if (!ok || number > 0xFFFF)
        return false;
    *value = quint16(number);
    return true;
}

// The node must be openable for reading and writing by this user; otherwise it is left out like
// any interface that cannot be opened.
bool nodeUsable(const QString &node, bool explain)
{
    if (::access(QFile::encodeName(node).constData(), R_OK | W_OK) == 0)
        return true;
    const int error = errno;
    if (!explain)
        return false;
    if (error == EACCES || error == EPERM)
        qWarning() << "HID: skipping" << node << "-" << hidPermissionHint(node);
    else
        qDebug() << "HID: skipping" << node << "-" << QString::fromLocal8Bit(std::strerror(error));
    return false;
}

bool wanted(const HidInterfaceInfo &info, const QVector<HidUsbId> &ids)
{
    return std::any_of(ids.cbegin(), ids.cend(), [&info](const HidUsbId &id) {
        return id.vendorId == info.vendorId && id.productId == info.productId;
    });
}

} // namespace

QVector<HidInterfaceInfo> enumerateHidInterfaces(const QVector<HidUsbId> &hintFor)
{
    QVector<HidInterfaceInfo> found;
    udev *context = udev_new();
    if (!context) {
        qWarning() << "HID: libudev is not available; no devices can be listed";
        return found;
    }
    udev_enumerate *enumeration = udev_enumerate_new(context);
    if (!enumeration) {
        qWarning() << "HID: libudev could not start an enumeration";
        udev_unref(context);
        return found;
    }
    udev_enumerate_add_match_subsystem(enumeration, "hidraw");
    if (udev_enumerate_scan_devices(enumeration) < 0)
        qWarning() << "HID: scanning the hidraw devices failed";

    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration))
    {
        udev_device *device =
            udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
        if (!device)
            continue;
        const char *node = udev_device_get_devnode(device);
        // The numbers that identify the unit live on the USB device, not on the HID interface;
        // HID interfaces on other buses (Bluetooth, I2C) have no such parent and are skipped.
        udev_device *usb =
            udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
        HidInterfaceInfo info;
        if (node && usb && readHexAttribute(usb, "idVendor", &info.vendorId) &&
            readHexAttribute(usb, "idProduct", &info.productId) &&
            readHexAttribute(usb, "bcdDevice", &info.versionNumber)) {
            info.path = QFile::decodeName(node);
            if (nodeUsable(info.path, wanted(info, hintFor)))
                found.append(info);
        }
        udev_device_unref(device); // also releases the parent, which it owns
    }
    udev_enumerate_unref(enumeration);
    udev_unref(context);
    return found;
}

} // namespace platform
