#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The fields of one model entry of the service's catalogue ("macList"). Every other part of the
// program reads entries through here, so the service's field names live in one place.
namespace CatalogueEntry {

QString macName(const QJsonObject &entry);
QString mcuVersion(const QJsonObject &entry);
QString pcUrl(const QJsonObject &entry);
QString version(const QJsonObject &entry);
QString uuid(const QJsonObject &entry);
QString updateLog(const QJsonObject &entry);
// "pcCoverUrl": the normal cover first, then the hover cover. Empty when absent or not an array.
QJsonArray coverUrls(const QJsonObject &entry);

// True when a model name may be used as a file name in the store and as a settings key: a plain
// file name that is none of the catalogue cache's own keys or the store's image folder, in any
// letter case (settings keys ignore case on Windows).
bool isUsableModelName(const QString &macName);

} // namespace CatalogueEntry
