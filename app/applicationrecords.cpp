/*
 * Keeps each installed model's catalogue entry as compact JSON text in QSettings, under the
 * product name and the "jsondata" application. uuidOf parses a stored text back to read its
 * "uuid".
 */
#include "app/applicationrecords.h"

#include "common/appglobals.h"
#include "online/catalogueentry.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSettings>

QString ApplicationRecords::settingsApplication()
{
    return QStringLiteral("jsondata");
}

QString ApplicationRecords::read(const QString &macName)
{
    QSettings settings(AppGlobals::productName(), settingsApplication());
    return settings.value(macName).toString();
}

void ApplicationRecords::write(const QString &macName, const QJsonObject &entry)
{
    QSettings settings(AppGlobals::productName(), settingsApplication());
    settings.setValue(macName,
                      QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
    // sync() writes at once, so status() reports a failed save here rather than later.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning().noquote() << "Application record for" << macName << "not saved";
}

QString ApplicationRecords::uuidOf(const QString &recordText)
{
    // Text that is not valid JSON yields a null document whose object() is empty.
    return CatalogueEntry::uuid(QJsonDocument::fromJson(recordText.toUtf8()).object());
}
