/*
 * Turns the cover addresses of a catalogue entry into files in the image folder, falling back to
 * the built-in faces. coverFileName reduces each address to a plain file name; localCopy reuses a
 * file of that name or fetches it through the injected fetcher and adds the name to a record kept
 * in the same folder. removeUnnamed deletes only recorded plain files that no entry of the current
 * catalogue names.
 */
#include "app/coverimages.h"

#include "common/appglobals.h"
#include "online/catalogueentry.h"
#include "online/packagefilename.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

namespace {

// The name a cover is kept under, empty for an address that cannot give one: only https
// addresses (the window decodes what arrives, as outside input as a package is) with a plain
// last segment.
QString coverFileName(const QString &address)
{
    if (QUrl(address, QUrl::TolerantMode).scheme() != QLatin1String("https"))
        return QString();
    const QString name = PackageFileName::fromUrlText(address, QString());
    // The record's own name is refused, so no cover can overwrite the record or be deleted as if
    // it were one.
    return PackageFileName::isPlain(name) && name != CoverImages::recordName() ? name : QString();
}

} // namespace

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

QString CoverImages::recordName()
{
    return QStringLiteral(".fetched-covers");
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
    const QString name = coverFileName(address);
    if (name.isEmpty()) {
        qWarning() << "cover address refused (not https, or no usable file name):" << address;
        return fallback;
    }
    const QString local = m_ImageFolder + name;
    if (QFileInfo::exists(local))
        return local;
    // Any nonzero result from the fetcher leaves the name unrecorded and gives the fallback, so a
    // later call fetches again.
    if (m_fetch(address, local) != 0)
        return fallback;
    // Only names fetched here enter the record; a file that already existed is returned without
    // being recorded, so removeUnnamed never deletes it.
    QStringList names = recorded();
    if (!names.contains(name)) {
        names.append(name);
        writeRecord(names);
    }
    return local;
}

void CoverImages::removeUnnamed(const QJsonArray &models) const
{
    QSet<QString> named;
    for (const QJsonValue &model : models) {
        for (const QJsonValue &address : CatalogueEntry::coverUrls(model.toObject()))
            named.insert(coverFileName(address.toString()));
    }
    const QStringList before = recorded();
    QStringList kept;
    for (const QString &name : before) {
        if (named.contains(name)) {
            kept.append(name);
            continue;
        }
        const QString path = m_ImageFolder + name;
        const QFileInfo file(path);
        // A recorded name that has gone or became a link is dropped from the record without
        // removing anything.
        if (file.isSymLink() || !file.exists()) {
            // Not ours any more: a link is never followed, a name that is gone needs nothing.
            continue;
        }
        if (!file.isFile()) {
            qWarning() << "cover" << path << "is no longer a plain file: left alone";
            continue;
        }
        if (QFile::remove(path)) {
            qDebug() << "cover no model names any more removed:" << path;
        } else {
            qWarning() << "cannot remove the unused cover" << path;
            // A failed removal keeps its name in the record, so the next call tries it again.
            kept.append(name);
        }
    }
    // The record is rewritten only when a name was dropped; order of the kept names is unchanged.
    if (kept != before)
        writeRecord(kept);
}

QStringList CoverImages::recorded() const
{
    QFile file(m_ImageFolder + recordName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    // Bounded like the folder itself: a record is a few names per model.
    const QByteArray content = file.read(1024 * 1024);
    for (const QByteArray &line : content.split('\n')) {
        const QString name = QString::fromUtf8(line);
        // Each line is checked as a plain name again and duplicates collapse, so a record edited
        // by hand cannot name a path outside the folder.
        if (PackageFileName::isPlain(name) && name != recordName() && !names.contains(name))
            names.append(name);
    }
    return names;
}

void CoverImages::writeRecord(const QStringList &names) const
{
    // QSaveFile writes to a temporary file and replaces the record only on commit, so a failed
    // write leaves the previous record whole.
    QSaveFile file(m_ImageFolder + recordName());
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "cannot record the fetched covers in" << m_ImageFolder << file.errorString();
        return;
    }
    for (const QString &name : names)
        file.write(name.toUtf8() + '\n');
    if (!file.commit())
        qWarning() << "cannot record the fetched covers in" << m_ImageFolder << file.errorString();
}
