#pragma once

#include <QJsonObject>
#include <QString>

// The per-model application records of the settings group "jsondata" (organisation: the product
// name): under each installed model's "macName", the catalogue entry it was installed from, as
// compact JSON text. The same group caches the catalogue under "md5sum" and "datalist", which
// callers keep apart by never passing those names (StoreNames::isUsableModelName).
class ApplicationRecords
{
public:
    static QString settingsApplication(); // "jsondata"

    // The stored text, empty when there is none.
    static QString read(const QString &macName);
    static void write(const QString &macName, const QJsonObject &entry);

    // The "uuid" member of a record text as text; empty for a missing member or a record that is
    // not a JSON object.
    static QString uuidOf(const QString &recordText);
};
