#include "platform/windowframe.h"

namespace platform {

Qt::WindowFlags fixedSizeWindowFlags()
{
    // The fixed-size dialog frame removes the maximise button and the resizing border; the title
    // bar keeps minimise and close.
    return Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
           Qt::MSWindowsFixedSizeDialogHint;
}

} // namespace platform
