// Unpacks one package with SafeUnpacker and prints how long it took and how much the process's
// peak resident memory grew over its size just before unpacking.
//
//   unpack_bench <package.zip> <destination folder>
//   -> "seconds=<s> rss_before_kib=<n> peak_kib=<n> growth_kib=<n>"

#include "unpack/safeunpacker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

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
    const long before = statusKib("VmRSS");
    QElapsedTimer timer;
    timer.start();
    QString error;
    const bool ok = SafeUnpacker::unpack(args.at(1), args.at(2), &error);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const long peak = statusKib("VmHWM");
    if (!ok) {
        std::fprintf(stderr, "unpacking failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("seconds=%.3f rss_before_kib=%ld peak_kib=%ld growth_kib=%ld\n", seconds, before,
                peak, peak - before);
    return 0;
}
