#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// The cover images of a model tile: fetched once into the image folder, found there by the file
// name of their address from then on, the built-in faces when there is none.
class CoverImages
{
public:
    // Blocking fetch of an address into a file: 0 on success (the service client's fetchToFile).
    using Fetcher = std::function<int(const QString &address, const QString &filePath)>;

    CoverImages(const QString &imageFolder, Fetcher fetch);

    // True when the entry lists cover addresses; the paths are set either way.
    bool GetCoverImages(const QJsonObject &entry, QString *normal, QString *hover) const;

    static QString builtInNormal();
    static QString builtInHover();

private:
    QString localCopy(const QString &address, const QString &fallback) const;

    QString m_ImageFolder;
    Fetcher m_fetch;
};
