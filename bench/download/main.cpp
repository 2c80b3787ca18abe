// Downloads one address with DownLoadFileHttps into a folder and reports the time taken.
// Usage: download_bench <https address> <folder>
// Exit code 0 when the download finished, 1 when it failed.

#include "online/downloadfilehttps.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: download_bench <https address> <folder>\n";
        return 2;
    }

    DownLoadFileHttps downloader(arguments.at(1), arguments.at(2), nullptr);
    int result = 1;
    QObject::connect(&downloader, &DownLoadFileHttps::sigDownloadFinished, &app, [&] {
        result = 0;
        app.quit();
    });
    QObject::connect(&downloader, &DownLoadFileHttps::sigDownFailed, &app, [&] { app.quit(); });

    QElapsedTimer timer;
    timer.start();
    if (!downloader.downloadFile())
        return 1;
    app.exec();
    QTextStream(stdout) << "download_bench: " << (result == 0 ? "finished" : "failed") << " in "
                        << timer.elapsed() << " ms\n";
    return result;
}
