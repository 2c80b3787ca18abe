#include "platform/runtimecompanions.h"

namespace platform {

QStringList runtimeCompanions(const QString &programFolder)
{
    Q_UNUSED(programFolder)
    // The toolkit and every other library come from the system's library folders.
    return {};
}

} // namespace platform
