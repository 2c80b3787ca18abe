/*
 * Checks each archive entry before anything is written. relativePath turns a name into a clean
 * relative path or refuses it, and isAllowedKind admits only regular files and folders. Both
 * report a refusal through the optional reason pointer and leave it untouched when they accept.
 */
#include "unpack/archiveentrypolicy.h"

#include <QStringList>

#include <archive_entry.h>

QString ArchiveEntryPolicy::relativePath(const QString &entryName, QString *reason)
{
    auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return QString();
    };
    QString name = entryName;
    // Backslashes become separators before any check. This way "\\server" fails as absolute and
    // "..\x" splits into a ".." part.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty())
        return refuse(QStringLiteral("empty entry name"));
    if (name.startsWith(QLatin1Char('/')))
        return refuse(QStringLiteral("absolute path"));
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return refuse(QStringLiteral("drive-letter path"));
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return refuse(QStringLiteral("control character in the name"));
    }
    QStringList kept;
    // Skipping empty parts drops doubled slashes, so "a//b/./c" becomes "a/b/c".
    for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return refuse(QStringLiteral("\"..\" in the path"));
        if (part != QLatin1String("."))
            kept << part;
    }
    // For example, "." or "./" leaves no part.
    if (kept.isEmpty())
        return refuse(QStringLiteral("entry names no file"));
    return kept.join(QLatin1Char('/'));
}

bool ArchiveEntryPolicy::isAllowedKind(archive_entry *entry, QString *reason)
{
    auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Checked before the type switch, so a link never reaches the regular-file case.
    if (archive_entry_hardlink(entry))
        return refuse(QStringLiteral("hard link"));
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
        return true;
    case AE_IFLNK:
        return refuse(QStringLiteral("symbolic link"));
    default:
        return refuse(QStringLiteral("special file (device, FIFO or socket)"));
    }
}
