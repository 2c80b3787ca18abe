/*
 * Reads the two folder variables from the environment; an unset one gives an empty string.
 */
#include "tests/support/testpaths.h"

#include <QtGlobal>

namespace testpaths {

QString sourceDir()
{
    return qEnvironmentVariable("QUILLOMAT_SOURCE_DIR");
}
QString binaryDir()
{
    return qEnvironmentVariable("QUILLOMAT_BINARY_DIR");
}

} // namespace testpaths
