/*
 * Chooses the catalogue the launcher works on and keeps the last one the service sent in the
 * settings store, keyed by an MD5 digest of its compact JSON. choose reads the stored digest and
 * text and picks fresh or cached; storeIfChanged takes that Choice and writes only when the
 * digests differ, so choose comes first.
 */
#include "app/cataloguecache.h"

#include "common/appglobals.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>
#include <QSettings>

namespace {

QString settingsGroup()
{
    return QStringLiteral("jsondata");
}

} // namespace

QString CatalogueCache::digestOf(const QByteArray &text)
{
    // Lowercase hex of the MD5 of the exact bytes, 32 characters: the same compact text always
    // gives the same digest.
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

CatalogueCache::Choice CatalogueCache::choose(const QJsonArray &fresh, bool serviceHadData)
{
    Choice choice;
    choice.freshText = QJsonDocument(fresh).toJson(QJsonDocument::Compact);
    qDebug() << "##########" << choice.freshText.constData();

    const QSettings settings(AppGlobals::productName(), settingsGroup());
    choice.storedDigest = settings.value(QStringLiteral("md5sum")).toString();
    const QString storedList = settings.value(QStringLiteral("datalist")).toString();

    // An empty array while the service reported data counts as fresh, so its digest replaces the
    // stored one and the cache is overwritten.
    if (fresh.isEmpty() && !serviceHadData) {
        QJsonParseError error{};
        const QJsonDocument cached = QJsonDocument::fromJson(storedList.toUtf8(), &error);
        // Empty stored text fails to parse as well, so it is not warned about; the cached array is
        // then empty.
        if (!storedList.isEmpty() && error.error != QJsonParseError::NoError)
            qWarning() << "cached catalogue does not parse:" << error.errorString();
        choice.models = cached.array();
        choice.digest = choice.storedDigest;
        choice.fromCache = true;
    } else {
        choice.models = fresh;
        choice.digest = digestOf(choice.freshText);
    }
    qDebug() << "[reg===]" << choice.storedDigest << choice.digest;
    return choice;
}

bool CatalogueCache::storeIfChanged(const Choice &choice)
{
    if (choice.digest.isEmpty() || choice.digest == choice.storedDigest)
        return false;
    QSettings settings(AppGlobals::productName(), settingsGroup());
    settings.setValue(QStringLiteral("md5sum"), choice.digest);
    settings.setValue(QStringLiteral("datalist"), QString::fromUtf8(choice.freshText));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning() << "cannot write the catalogue cache:" << settings.fileName();
    qDebug() << "~~~~~~~~reg~~~~~~~~";
    return true;
}
