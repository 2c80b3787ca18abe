#include "platform/hidtransport.h"

#include "platform/win/native/hidclass.h"

#include <QDebug>

namespace platform {

// Windows lets every user open a HID interface for reports, so there is no access to hint at:
// `hintFor` only matters where device nodes carry permissions.
QVector<HidInterfaceInfo> enumerateHidInterfaces(const QVector<HidUsbId> &hintFor)
{
    Q_UNUSED(hintFor)
    const winnative::HidListing listing = winnative::listPresentHidInterfaces();
    for (const std::string &problem : listing.problems) {
        if (listing.listed)
            qDebug() << "HID: skipping" << QString::fromStdString(problem);
        else
            qWarning() << "HID:" << QString::fromStdString(problem);
    }
    QVector<HidInterfaceInfo> found;
    found.reserve(int(listing.interfaces.size()));
    for (const winnative::HidInterface &present : listing.interfaces) {
        HidInterfaceInfo info;
        info.path = QString::fromStdWString(present.path);
        info.vendorId = present.vendorId;
        info.productId = present.productId;
        info.versionNumber = present.versionNumber;
        found.append(info);
    }
    return found;
}

} // namespace platform
