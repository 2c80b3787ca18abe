// Draws the launcher's built-in images into a folder (normally resources/images/ of the source
// tree), the updater's, and the application icons the install puts into the hicolor theme. The
// images are committed; run this only to change them:
//   quillomat-imagegen <source>/resources/images [<source>/updater/images
//   [<source>/packaging/icons]]
#include "tools/imagegen/appiconpainter.h"
#include "tools/imagegen/backgroundpainter.h"
#include "tools/imagegen/tilefacepainter.h"
#include "tools/imagegen/unfilteredpngwriter.h"
#include "tools/imagegen/updaterimagepainter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

namespace {
// Writes one image through UnfilteredPngWriter and logs its path and size. A failure is logged and
// returned as false.
bool save(const QImage &image, const QDir &folder, const QString &name)
{
    const QString path = folder.filePath(name);
    if (!UnfilteredPngWriter::write(image, path)) {
        qWarning().noquote() << "cannot write" << path;
        return false;
    }
    qInfo().noquote() << "wrote" << path << image.width() << "x" << image.height();
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Takes one to three folders. Fewer or more is a usage error with exit code 2.
    if (arguments.size() < 2 || arguments.size() > 4) {
        qWarning().noquote() << "usage:" << arguments.value(0)
                             << "<launcher image folder> [<updater image folder> [<icon folder>]]";
        return 2;
    }
    const QDir folder(arguments.at(1));
    // The launcher folder is not created; it must already exist.
    if (!folder.exists()) {
        qWarning().noquote() << "no such folder:" << folder.path();
        return 1;
    }

    // Each save() is evaluated before "&& ok", so every image is still written after an earlier
    // failure, and ok ends up false if any write failed.
    bool ok = save(BackgroundPainter::paint(), folder, QStringLiteral("CH_Main.png"));
    ok = save(TileFacePainter::normalFace(), folder, QStringLiteral("BTN_Normal.png")) && ok;
    ok = save(TileFacePainter::focusFace(), folder, QStringLiteral("BTN_Focus.png")) && ok;
    if (arguments.size() >= 3) {
        const QDir updaterFolder(arguments.at(2));
        // A missing updater folder ends the run with 1 before any icon is drawn. The launcher
        // images are already written by then.
        if (!updaterFolder.exists()) {
            qWarning().noquote() << "no such folder:" << updaterFolder.path();
            return 1;
        }
        ok = save(UpdaterImagePainter::background(), updaterFolder, QStringLiteral("MainBK.png")) &&
             ok;
        ok = save(UpdaterImagePainter::progressBack(), updaterFolder,
                  QStringLiteral("progress_back.png")) &&
             ok;
        ok = save(UpdaterImagePainter::progressFront(), updaterFolder,
                  QStringLiteral("progress_front.png")) &&
             ok;
        ok = save(UpdaterImagePainter::logo(), updaterFolder, QStringLiteral("logo.png")) && ok;
    }
    if (arguments.size() == 4) {
        // One file per hicolor size: <icon folder>/<size>x<size>/quillomat.png.
        for (const int size : AppIconPainter::sizes()) {
            const QString sizeName = QStringLiteral("%1x%1").arg(size);
            const QDir iconFolder(arguments.at(3) + QLatin1Char('/') + sizeName);
            // mkpath also creates missing parent folders and succeeds if the folder already
            // exists.
            if (!QDir().mkpath(iconFolder.path())) {
                qWarning().noquote() << "cannot make" << iconFolder.path();
                return 1;
            }
            ok = save(AppIconPainter::paint(size), iconFolder, QStringLiteral("quillomat.png")) &&
                 ok;
        }
    }
    // 0 only when every single write succeeded.
    return ok ? 0 : 1;
}
