#include "platform/windowframe.h"

namespace platform {

Qt::WindowFlags fixedSizeWindowFlags()
{
    // X11 window managers take the title-bar buttons from the customise hints; the missing
    // resize border comes from the window's equal minimum and maximum size (setFixedSize).
    return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
}

} // namespace platform
