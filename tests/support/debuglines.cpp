/*
 * Installs a Qt message handler that appends every message to one process-wide list, then passes
 * it on to the previously installed handler, if there was one.
 */
#include "tests/support/debuglines.h"

#include <QtGlobal>

namespace debuglines {
namespace {

QtMessageHandler g_previousHandler = nullptr;

void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    recorded().append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

void startRecording()
{
    g_previousHandler = qInstallMessageHandler(record);
}

QStringList &recorded()
{
    // A function-local static, so the list exists before record() first appends to it.
    static QStringList lines;
    return lines;
}

} // namespace debuglines
