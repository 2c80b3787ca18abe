#include "platform/supportlogfolder.h"

#include <QDir>

namespace platform {

QString supportLogFolder()
{
    // Qt 5 has no location for state; the base directory rules say a relative value is ignored.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/quillomat"));
}

} // namespace platform
