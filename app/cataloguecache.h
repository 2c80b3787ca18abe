#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

// The last catalogue the service sent, kept in the settings store ("jsondata": "md5sum" and
// "datalist") so that a start without the service still shows the models.
class CatalogueCache
{
public:
    struct Choice
    {
        QJsonArray models;    // what the launcher works on
        QByteArray freshText; // the service's array as compact JSON
        QString digest;       // of the array in use; empty when nothing was cached either
        QString storedDigest;
        bool fromCache = false;
    };

    // The fresh array unless the service answered without data; then the cached one, with the
    // cached digest (a cached text that does not parse gives an empty array).
    static Choice choose(const QJsonArray &fresh, bool serviceHadData);

    // Rewrites both values only when the digest changed; true when it wrote.
    static bool storeIfChanged(const Choice &choice);

    static QString digestOf(const QByteArray &text);
};
