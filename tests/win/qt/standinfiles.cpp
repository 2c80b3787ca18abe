#include "tests/win/qt/standinfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace standinfiles {

QString stateFolder()
{
    return qEnvironmentVariable("QUILLOMAT_STANDIN_DIR");
}

bool putFile(const QString &relativePath, const QByteArray &data)
{
    // With QUILLOMAT_STANDIN_DIR unset, stateFolder is empty and this becomes "/content/...".
    const QString path = stateFolder() + QStringLiteral("/content/") + relativePath;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Whole or not at all: the stand-in may serve the file while it is written.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

QString url(const QString &path)
{
    return QStringLiteral("https://") + qEnvironmentVariable("QUILLOMAT_SERVICE_HOST") +
           QLatin1Char('/') + (path.startsWith(QLatin1Char('/')) ? path.mid(1) : path);
}

QList<QJsonObject> requests()
{
    QList<QJsonObject> out;
    QFile file(stateFolder() + QStringLiteral("/requests.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // Lines that are not JSON objects, such as the empty one after the final newline or a partly
    // written line, are skipped.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonDocument record = QJsonDocument::fromJson(line);
        if (record.isObject())
            out << record.object();
    }
    return out;
}

QList<QJsonObject> requestsTo(const QString &path)
{
    QList<QJsonObject> out;
    for (const QJsonObject &request : requests()) {
        if (request.value(QLatin1String("path")).toString() == path)
            out << request;
    }
    return out;
}

} // namespace standinfiles
