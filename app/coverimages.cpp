#include "app/coverimages.h"

#include "common/appglobals.h"
#include "online/catalogueentry.h"
#include "online/packagefilename.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>

CoverImages::CoverImages(const QString &imageFolder, Fetcher fetch)
    : m_ImageFolder(imageFolder), m_fetch(std::move(fetch))
{
}

QString CoverImages::builtInNormal()
{
    return AppGlobals::imagePrefix() + QStringLiteral("BTN_Normal");
}

QString CoverImages::builtInHover()
{
    return AppGlobals::imagePrefix() + QStringLiteral("BTN_Focus");
}

bool CoverImages::GetCoverImages(const QJsonObject &entry, QString *normal, QString *hover) const
{
    const QJsonArray covers = CatalogueEntry::coverUrls(entry);
    if (entry.isEmpty() || covers.isEmpty()) {
        *normal = builtInNormal();
        *hover = builtInHover();
        return false;
    }
    *normal = localCopy(covers.at(0).toString(), builtInNormal());
    *hover = covers.size() < 2 ? *normal : localCopy(covers.at(1).toString(), builtInHover());
    return true;
}

QString CoverImages::localCopy(const QString &address, const QString &fallback) const
{
    // The name becomes a path in the image folder: one that could leave it is never used.
    const QString name = PackageFileName::fromUrlText(address, QString());
    if (!PackageFileName::isPlain(name)) {
        qWarning() << "cover address has no usable file name:" << address;
        return fallback;
    }
    const QString local = m_ImageFolder + name;
    if (QFileInfo::exists(local))
        return local;
    return m_fetch(address, local) == 0 ? local : fallback;
}
