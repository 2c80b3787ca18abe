#pragma once

#include <QString>

namespace testpaths {

// Folders handed to every test by CTest; empty when a test binary is started by hand.
QString sourceDir();
QString binaryDir();

} // namespace testpaths
