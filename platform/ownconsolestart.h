#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Starts `program` with `arguments` in `folder` as a process of its own that outlives the caller.
// On Windows the program gets a console of its own: a windowed caller has none to hand on, and
// the toolkit would otherwise start a console program with a console that has no window. Where
// programs have no consoles this is a plain detached start. False when the program could not be
// started; *pid is its process id otherwise.
bool startWithOwnConsole(const QString &program, const QStringList &arguments,
                         const QString &folder, qint64 *pid = nullptr);

} // namespace platform
