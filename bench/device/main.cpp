// Device-link benchmark, run by hand (bench/device/run.sh): one identification exchange against
// a simulated unit, and the CPU an idle communication worker takes.

#include "bench/device/devicelinkbench.h"
#include "tools/unitsim/preloadrelauncher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Pass marks for the printout. The exchange median and p90 are each compared to 30 ms, and the
// idle worker thread's CPU-clock share to 2 % of one core.
constexpr double kExchangeTargetMs = 30.0;
constexpr double kIdleTargetPercent = 2.0;

const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// One line per sample set: median, nearest-rank 90th percentile, min and max in milliseconds. An
// empty set prints zeros.
void printLatency(const char *label, const LatencySamples &samples)
{
    std::printf("  %-44s median %7.3f ms  p90 %7.3f ms  min %7.3f  max %7.3f\n", label,
                samples.medianMs(), samples.percentileMs(90), samples.minMs(), samples.maxMs());
}

void printIdle(const char *label, const DeviceLinkBench::IdleFigures &idle)
{
    std::printf("%s, %.1f s:\n", label, idle.seconds);
    // Only the thread CPU clock gets a verdict. The /proc tick share and the whole-process share
    // are printed beside it for comparison.
    std::printf("  worker thread CPU clock        %6.3f %% of a core  (target <= %.0f %%: %s)\n",
                idle.threadCpuPercent, kIdleTargetPercent,
                verdict(idle.threadCpuPercent <= kIdleTargetPercent));
    std::printf("  worker thread /proc ticks      %6.3f %% of a core\n", idle.tickCpuPercent);
    std::printf("  whole process (for scale)      %6.3f %% of a core\n", idle.processCpuPercent);
    std::printf("  worker wake-ups                %6.1f per second\n", idle.wakeupsPerSecond);
    std::printf("  reports sent while idle        %d\n", idle.reportsSent);
}

// Shared exit path for any failed stage: prints the bench's last error to stderr and returns exit
// code 1.
int fail(const DeviceLinkBench &bench)
{
    std::fprintf(stderr, "bench_device_link: %s\n", qPrintable(bench.lastError()));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The bench has to run under the umockdev preload; a false return ends the process with 1
    // before anything else is set up.
    if (!PreloadRelauncher::ensurePreloaded(argc, argv))
        return 1;
    // The claim record goes to a settings tree of this run, never to the user's own.
    QTemporaryDir settingsHome;
    // Without the temporary tree the run stops, rather than writing into the user's own settings.
    if (!settingsHome.isValid())
        return 1;
    // Set before the application object exists, so lookups in this process see the temporary tree.
    // QTemporaryDir removes the tree when main returns.
    qputenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit());

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Identification exchange and idle worker against a simulated unit."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Measured exchanges (default 100)."),
                                        QStringLiteral("n"), QStringLiteral("100"));
    const QCommandLineOption idleOption(
        QStringLiteral("idle-seconds"),
        QStringLiteral("Length of each idle measurement (default 10)."), QStringLiteral("s"),
        QStringLiteral("10"));
    parser.addOption(runsOption);
    parser.addOption(idleOption);
    parser.process(app);
    // toInt gives 0 for text that is not a number, and qMax raises that to 1. For example, --runs
    // abc measures one run, so every series has at least one sample.
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const int idleSeconds = qMax(1, parser.value(idleOption).toInt());
    const int warmUps = 3;

    DeviceLinkBench bench;
    if (!bench.setUp())
        return fail(bench);

    LatencySamples roundTrip;
    DeviceLinkBench::ExchangeFigures exchange;
    DeviceLinkBench::RunFigures connected;
    DeviceLinkBench::IdleFigures idle;
    DeviceLinkBench::IdleFigures idleActive;
    // The stages run in this order, and short-circuit evaluation stops at the first failure, whose
    // message lastError then holds. Both idle measurements come after all the timed series.
    if (!bench.simulatorRoundTrips(runs, warmUps, &roundTrip) ||
        !bench.identificationExchanges(runs, warmUps, &exchange) ||
        !bench.connectedRuns(runs, warmUps, &connected) ||
        !bench.idleWorker(idleSeconds, false, &idle) ||
        !bench.idleWorker(idleSeconds, true, &idleActive))
        return fail(bench);

    std::printf("\nDevice link against a simulated unit (umockdev), %d runs each after %d warm-up "
                "runs\n\n",
                runs, warmUps);
    std::printf("Simulated unit alone (query written -> reply report read, no worker):\n");
    printLatency("reply latency", roundTrip);
    std::printf("\nIdentification exchange, a fresh device run each time:\n");
    printLatency("query written -> readSysDataOver", exchange.exchange);
    printLatency("  write call of the query report", exchange.writeCall);
    printLatency("  query written -> reply report read", exchange.replyWait);
    printLatency("  reply report read -> readSysDataOver", exchange.afterReply);
    printLatency("readSysDataOver -> delivered on the GUI thread", exchange.delivery);
    printLatency("worker start() -> query written", exchange.startToWrite);
    std::printf("  extra reports read beyond one per exchange: %d\n", exchange.extraReads);
    // The median and the p90 of the exchange are judged against the same 30 ms target.
    std::printf("  exchange median %.3f ms (target <= %.0f ms: %s); p90 %.3f ms (%s)\n",
                exchange.exchange.medianMs(), kExchangeTargetMs,
                verdict(exchange.exchange.medianMs() <= kExchangeTargetMs),
                exchange.exchange.percentileMs(90),
                verdict(exchange.exchange.percentileMs(90) <= kExchangeTargetMs));
    // The difference of two medians from separate series, not a median of per-run differences. It
    // is an estimate only and can come out negative.
    std::printf("  worker's own share (exchange median - unit reply median): %.3f ms\n",
                exchange.exchange.medianMs() - roundTrip.medianMs());
    std::printf("\nWith the product's ConnectUSB and an untimed link:\n");
    printLatency("ConnectUSB", connected.connect);
    printLatency("worker start() -> readSysDataOver", connected.startToSignal);
    std::printf("\n");
    printIdle("Idle worker (m_WorkerActive clear)", idle);
    // The second idle case has m_WorkerActive set with nothing queued after identification, so any
    // CPU above the first case comes from that state.
    printIdle("Worker after identification (m_WorkerActive set, nothing queued)", idleActive);
    return 0;
}
