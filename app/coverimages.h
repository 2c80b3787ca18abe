#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

// The cover images of a model tile: fetched once into the image folder, found there by the file
// name of their address from then on, the built-in faces when there is none. Covers come over
// https only, like packages. The names of the files fetched are recorded in the folder, so that
// covers no model of the catalogue names any more can be removed without touching anything else
// kept there.
class CoverImages
{
public:
    // Blocking fetch of an address into a file: 0 on success (the service client's fetchToFile).
    using Fetcher = std::function<int(const QString &address, const QString &filePath)>;

    CoverImages(const QString &imageFolder, Fetcher fetch);

    // True when the entry lists cover addresses; the paths are set either way.
    bool GetCoverImages(const QJsonObject &entry, QString *normal, QString *hover) const;

    // Removes the covers this launcher fetched that no entry of the catalogue in use names any
    // more: plain files only (a link or a folder of that name is left alone, never followed).
    void removeUnnamed(const QJsonArray &models) const;

    static QString builtInNormal();
    static QString builtInHover();

    // The record of fetched covers inside the image folder.
    static QString recordName();

private:
    QString localCopy(const QString &address, const QString &fallback) const;
    QStringList recorded() const;
    void writeRecord(const QStringList &names) const;

    QString m_ImageFolder;
    Fetcher m_fetch;
};
