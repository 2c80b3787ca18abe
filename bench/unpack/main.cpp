// Unpacks one package the way the application store does (SafeUnpacker run by BackgroundUnpack on
// a worker thread, the outcome taken back on the main thread) and prints how long it took, how
// much the process's peak resident memory grew over its size just before unpacking, and the
// longest stretch the main thread's event loop went without running: a 1 ms timer ticks there
// throughout, as the window's repaints and device notifications would.
//
//   unpack_bench <package.zip> <destination folder>
//   -> "seconds=<s> rss_before_kib=<n> peak_kib=<n> growth_kib=<n> gui_stall_ms=<ms>"

#include "unpack/backgroundunpack.h"
#include "unpack/safeunpacker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

long statusKib(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: unpack_bench <package.zip> <destination>\n");
        return 2;
    }
    const QString package = args.at(1);
    const QString destination = args.at(2);
    const long before = statusKib("VmRSS");

    QElapsedTimer timer;
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    auto tick = [&] {
        const qint64 now = timer.nsecsElapsed();
        longestStall = std::max(longestStall, now - lastTick);
        lastTick = now;
    };
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, tick);

    BackgroundUnpack worker;
    bool ok = false;
    QString error;
    double seconds = 0;
    QObject::connect(&worker, &BackgroundUnpack::finished, [&](bool installed, const QString &why) {
        tick();
        seconds = timer.nsecsElapsed() / 1e9;
        ok = installed;
        error = why;
        app.quit();
    });
    QTimer::singleShot(0, [&] {
        timer.start();
        ticker.start();
        worker.start([package, destination] {
            SafeUnpacker unpacker(package, destination);
            BackgroundUnpack::Outcome outcome;
            outcome.installed = unpacker.extract() && unpacker.commit();
            outcome.error = unpacker.errorString();
            return outcome;
        });
        tick();
    });
    app.exec();
    const long peak = statusKib("VmHWM");
    if (!ok) {
        std::fprintf(stderr, "unpacking failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("seconds=%.3f rss_before_kib=%ld peak_kib=%ld growth_kib=%ld gui_stall_ms=%.1f\n",
                seconds, before, peak, peak - before, longestStall / 1e6);
    return 0;
}
