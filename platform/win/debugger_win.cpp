/*
 * Reports whether a debugger is attached to this process.
 */
#include "platform/debugger.h"

#include <windows.h>

namespace platform {

bool isDebuggerAttached()
{
    return IsDebuggerPresent() != FALSE;
}

} // namespace platform
