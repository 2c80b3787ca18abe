/*
 * Returns fixed product strings and keeps the interface language in one process-wide atomic
 * integer, so any thread may read or set it.
 */
#include "common/appglobals.h"

#include <atomic>

namespace AppGlobals {
namespace {
// Zero is LanguageUnset until setCurrentLanguage first runs.
std::atomic<int> g_language{0};
}

QString productName()
{
    return QStringLiteral("Quillomat");
}
QString versionText()
{
    return QStringLiteral("V1.0.0");
}
QString windowTitle()
{
    return productName() + QChar(0xFF08) + versionText() + QChar(0xFF09);
}
QString imagePrefix()
{
    return QStringLiteral(":/Images/");
}
QString usbSettingsGroup()
{
    return QStringLiteral("USB");
}

int currentLanguage()
{
    return g_language.load();
}
void setCurrentLanguage(int code)
{
    g_language.store(code);
}

} // namespace AppGlobals
