#pragma once

#include <QString>

namespace platform {

// The image names of the processes this user runs, other than the calling process itself, as one
// text with one name per line. The launcher only ever searches it for a model program's name, so
// the exact layout is free: a process may contribute more than one line (its program file and
// the name it was started as). Empty when the system cannot be asked. Where the list comes from
// a console command ("tasklist" on Windows), the wait for it ends after `waitMs`, and only what
// it printed by then is given.
QString runningImageNames(int waitMs = 5000);

} // namespace platform
