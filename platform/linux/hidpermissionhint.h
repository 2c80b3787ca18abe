#pragma once

#include <QString>

namespace platform {

// The debug text for a HID node this user may not open: names the cause and the fix.
QString hidPermissionHint(const QString &nodePath);

} // namespace platform
