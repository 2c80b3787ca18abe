/*
 * Builds the warning text for a hidraw node this user cannot open for reading and writing. It
 * names the node and the udev rule steps that grant access.
 */
#include "platform/linux/hidpermissionhint.h"

namespace platform {

QString hidPermissionHint(const QString &nodePath)
{
    return QStringLiteral("no permission to open %1 for reading and writing; install the udev rule "
                          "70-quillomat-dsp.rules into /etc/udev/rules.d/ (or /lib/udev/rules.d/), "
                          "run 'udevadm control --reload-rules && udevadm trigger', "
                          "then unplug and replug the unit")
        .arg(nodePath);
}

} // namespace platform
