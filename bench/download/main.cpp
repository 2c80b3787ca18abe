// Downloads one address with DownLoadFileHttps into a folder and reports the time taken.
// Usage: download_bench <https address> <folder>
// Exit code 0 when the download finished, 1 when it failed.
//
// The launcher reads the system's trusted roots at start-up, long before any download; the driver
// does the same and waits for them before it starts the clock, so that "download" is the time a
// download takes in the launcher (connection, TLS handshake, request and body), comparable to
// curl's own total. The whole process, roots included, is timed from outside by run.sh.
//
// Prints, in milliseconds:
//   download_bench: finished roots=<start-up until the roots were in> download=<download's span>
//   download_bench: thread CPU ms: <thread>=<user+system> ...
// so that the share of the network thread and of the thread writing the file can be told apart.

#include "online/downloadfilehttps.h"
#include "online/tlstrust.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <time.h>
#include <unistd.h>

namespace {

// Milliseconds since the process started, from the kernel's record of its start time.
qint64 msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Field 22 (start time in clock ticks since boot) counted after the command name, which
    // may itself hold spaces and ends with the last ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startSeconds =
        fields.at(19).toDouble() / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowSeconds = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
    return static_cast<qint64>((nowSeconds - startSeconds) * 1000.0);
}

// "<thread name>=<user+system ms>" for every thread still alive.
QString threadCpuTimes()
{
    const double msPerTick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    QStringList parts;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const int open = line.indexOf('(');
        const int close = line.lastIndexOf(')');
        const QString name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        // utime and stime are fields 14 and 15 of the whole line.
        const double ms = (fields.at(11).toDouble() + fields.at(12).toDouble()) * msPerTick;
        if (ms > 0)
            parts << QStringLiteral("%1=%2").arg(name.simplified().replace(QLatin1Char(' '),
                                                                           QLatin1Char('_')))
                         .arg(ms, 0, 'f', 0);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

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
    qint64 rootsMs = -1;
    TlsTrust::preloadSystemRoots();
    TlsTrust::whenReady(&app, [&] {
        rootsMs = msSinceProcessStart();
        timer.start();
        if (!downloader.downloadFile())
            app.quit();
    });
    app.exec();
    const qint64 downloadMs = timer.isValid() ? timer.elapsed() : -1;
    QTextStream(stdout) << "download_bench: " << (result == 0 ? "finished" : "failed")
                        << " roots=" << rootsMs << " download=" << downloadMs << "\n"
                        << "download_bench: thread CPU ms: " << threadCpuTimes() << "\n";
    return result;
}
