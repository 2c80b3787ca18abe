#pragma once

#include <QString>

namespace platform {

// Where this user's support logs go: on Linux $XDG_STATE_HOME/quillomat when that is an absolute
// path, else ~/.local/state/quillomat; on Windows Quillomat\logs in the local application data
// folder. The folder may not exist yet.
QString supportLogFolder();

} // namespace platform
