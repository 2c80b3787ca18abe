#pragma once

#include <Qt>

namespace platform {

// Flags of a fixed-size top-level window with only minimise and close in its title bar.
Qt::WindowFlags fixedSizeWindowFlags();

} // namespace platform
