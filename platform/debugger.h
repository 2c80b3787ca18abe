#pragma once

namespace platform {

// True when a debugger or tracer is attached to this process.
bool isDebuggerAttached();

} // namespace platform
