/*
 * Derives the store path and its image subfolder from a documents folder, by default the user's
 * writable documents location, and creates both when the store is missing.
 */
#include "app/storefolders.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>

StoreFolders::StoreFolders()
    : StoreFolders(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
{
}

StoreFolders::StoreFolders(const QString &documentsFolder)
    : m_StorePath(documentsFolder + QStringLiteral("/KV_DSP_APP/")),
      m_ImagePath(m_StorePath + QStringLiteral("image/"))
{
}

QString StoreFolders::programPath(const QString &macName) const
{
    return m_StorePath + macName + QStringLiteral(".exe");
}

void StoreFolders::create() const
{
    if (QDir(m_StorePath).exists())
        return;
    // Both folders are tried even when the first mkpath fails; each outcome is logged, and either
    // failure adds a warning.
    const bool store = QDir().mkpath(m_StorePath);
    const bool images = QDir().mkpath(m_ImagePath);
    qDebug() << "新建目录是否成功" << store << images;
    if (!store || !images)
        qWarning() << "cannot create the application store" << m_StorePath;
}
