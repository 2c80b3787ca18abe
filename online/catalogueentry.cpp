/*
 * Reads named fields of one catalogue entry. A missing field, or one of another JSON type, gives
 * an empty string or array. isUsableModelName screens names before they are used as file names or
 * settings keys.
 */
#include "online/catalogueentry.h"

#include "online/packagefilename.h"

namespace CatalogueEntry {

QString macName(const QJsonObject &entry)
{
    return entry.value(QLatin1String("macName")).toString();
}

QString mcuVersion(const QJsonObject &entry)
{
    return entry.value(QLatin1String("mcuVersion")).toString();
}

QString pcUrl(const QJsonObject &entry)
{
    return entry.value(QLatin1String("pcUrl")).toString();
}

QString version(const QJsonObject &entry)
{
    return entry.value(QLatin1String("version")).toString();
}

QString uuid(const QJsonObject &entry)
{
    return entry.value(QLatin1String("uuid")).toString();
}

QString updateLog(const QJsonObject &entry)
{
    return entry.value(QLatin1String("updateLog")).toString();
}

QJsonArray coverUrls(const QJsonObject &entry)
{
    return entry.value(QLatin1String("pcCoverUrl")).toArray();
}

bool isUsableModelName(const QString &name)
{
    if (!PackageFileName::isPlain(name))
        return false;
    // The comparison ignores case, so "DataList" or "IMAGE" is refused just like the lower-case
    // form.
    for (const char *reserved : {"md5sum", "datalist", "image"}) {
        if (name.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

} // namespace CatalogueEntry
