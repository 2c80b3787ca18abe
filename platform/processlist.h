#pragma once

#include <QString>

namespace platform {

// The image names of the processes this user runs, as one text with one name per line. The
// launcher only ever searches it for a model program's name, so the exact layout is free: a
// process may contribute more than one line (its program file and the name it was started as).
// Empty when the system cannot be asked.
QString runningImageNames();

} // namespace platform
