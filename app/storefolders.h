#pragma once

#include <QString>

// Where the launcher keeps the model applications it installed and the cover images of the
// model tiles: "KV_DSP_APP/" in the user's documents folder, and "image/" inside it.
class StoreFolders
{
public:
    StoreFolders(); // the user's documents folder
    explicit StoreFolders(const QString &documentsFolder);

    QString storePath() const { return m_StorePath; } // ends with '/'
    QString imagePath() const { return m_ImagePath; } // ends with '/'
    // The installed program of a model; the name must have passed CatalogueEntry's name check.
    QString programPath(const QString &macName) const;

    // Creates both folders when the store folder is missing. An existing store folder is left as
    // it is, even without its image folder: covers then fall back to the built-in faces.
    void create() const;

private:
    QString m_StorePath;
    QString m_ImagePath;
};
