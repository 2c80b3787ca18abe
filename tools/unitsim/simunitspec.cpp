/*
 * Turns "VID:PID:VER:TEXT" or a bare TEXT into a SimUnitConfig. If any of the first three parts is
 * not a 16-bit hex number, the whole text becomes the version text with the default numbers, e.g.
 * "abc:1".
 */
#include "tools/unitsim/simunitspec.h"

#include <QStringList>

namespace {

bool parseHex16(const QString &text, quint16 *value)
{
    QString digits = text;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    bool ok = false;
    const uint number = digits.toUInt(&ok, 16);
    if (!ok || digits.isEmpty() || number > 0xFFFF)
        return false;
    *value = quint16(number);
    return true;
}

} // namespace

bool SimUnitSpec::parse(const QString &text, SimUnitConfig *config)
{
    SimUnitConfig parsed;
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() >= 4 && parseHex16(parts.at(0), &parsed.vendorId) &&
        parseHex16(parts.at(1), &parsed.productId) &&
        parseHex16(parts.at(2), &parsed.versionNumber)) {
        // The version text may itself hold colons.
        parsed.versionText = parts.mid(3).join(QLatin1Char(':')).toUtf8();
    } else {
        parsed.versionText = text.toUtf8();
    }
    // *config is written only when parsing succeeds.
    if (parsed.versionText.size() > 11)
        return false; // the reply carries at most 11 bytes of it
    *config = parsed;
    return true;
}
