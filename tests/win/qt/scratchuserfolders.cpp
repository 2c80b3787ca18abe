/*
 * Creates Documents and Downloads below root, makes them the current user's shell folders in the
 * registry, then asks QStandardPaths where those folders are now, so a test learns at once if the
 * toolkit still resolves them elsewhere.
 */
#include "tests/win/qt/scratchuserfolders.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

bool redirectUserFolders(const QString &root, QString *why)
{
    const QString documents = root + QStringLiteral("/Documents");
    const QString downloads = root + QStringLiteral("/Downloads");
    // mkpath also succeeds when a folder already exists, so calling this again with the same root
    // passes.
    if (!QDir().mkpath(documents) || !QDir().mkpath(downloads)) {
        *why = QStringLiteral("cannot make the folders below ") + root;
        return false;
    }
    QSettings shell(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\"
                                   "CurrentVersion\\Explorer\\User Shell Folders"),
                    QSettings::NativeFormat);
    shell.setValue(QStringLiteral("Personal"), QDir::toNativeSeparators(documents));
    shell.setValue(QStringLiteral("{374DE290-123F-4565-9164-39C4925E467B}"),
                   QDir::toNativeSeparators(downloads));
    // Writes the values out before the look-ups below read them.
    shell.sync();
    const QString seenDocuments =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString seenDownloads =
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (QDir(seenDocuments) != QDir(documents) || QDir(seenDownloads) != QDir(downloads)) {
        *why = QStringLiteral("the documents and download folders are still %1 and %2")
                   .arg(seenDocuments, seenDownloads);
        return false;
    }
    return true;
}
