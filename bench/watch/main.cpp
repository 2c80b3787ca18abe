// One watch tick (the process-list check the launcher runs every 3 s while a model application
// runs) with a crowd of processes: the user's own processes are raised to the count asked for
// with sleeping children, and the tick is timed against `ps -u <uid> -o comm=`, the public tool
// that lists the same names, in the same run.
//
//   bench_watch_tick [processes] [ticks]     (defaults 500 and 200)
#include "app/applicationlauncher.h"
#include "device/modellist.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

int ownProcessCount()
{
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (numeric && QFileInfo(QStringLiteral("/proc/") + entry).ownerId() == getuid())
            ++count;
    }
    return count;
}

ModelList::Record namedModel(const QString &macName)
{
    ModelList::Record record;
    record.macName = macName;
    record.entry = {{QStringLiteral("macName"), macName}};
    return record;
}

struct Figures
{
    double median;
    double p95;
    double max;
};

Figures figures(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 95 / 100], samples.back()};
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Wall time of each run; the CPU time this thread spent is added to *cpu when given (on a
// loaded machine the wall time also holds the waits for a core).
template <typename Work>
std::vector<double> time(int runs, Work work, std::vector<double> *cpu = nullptr)
{
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        const double cpuStart = threadCpuMs();
        clock.start();
        work();
        samples.push_back(clock.nsecsElapsed() / 1e6);
        if (cpu)
            cpu->push_back(threadCpuMs() - cpuStart);
    }
    return samples;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int wanted = argc > 1 ? std::atoi(argv[1]) : 500;
    const int ticks = argc > 2 ? std::atoi(argv[2]) : 200;

    std::vector<pid_t> crowd;
    while (ownProcessCount() < wanted) {
        const pid_t child = fork();
        if (child == 0) {
            execl("/bin/sleep", "sleep", "600", static_cast<char *>(nullptr));
            _exit(127);
        }
        if (child < 0)
            break;
        crowd.push_back(child);
    }
    const int processes = ownProcessCount();

    // The demo catalogue's models; none of them runs, so every tick searches the whole list
    // for each model: the tick that ends the watch.
    QVector<ModelList::Record> models;
    for (const char *name : {"DSP-408", "DSP-816", "AMP 4X"})
        models.append(namedModel(QString::fromLatin1(name)));
    ModelList::Replace(models);
    QTimer watch;
    ApplicationLauncher launcher(&watch);
    int ended = 0;
    QObject::connect(&launcher, &ApplicationLauncher::applicationsEnded, [&] { ++ended; });

    std::vector<double> tickCpu;
    const std::vector<double> tick = time(
        ticks,
        [&] {
            watch.start(ApplicationLauncher::watchIntervalMs);
            launcher.checkThisHideShow();
        },
        &tickCpu);
    // The tick while the application still runs: the model is this benchmark itself.
    ModelList::Replace({namedModel(QStringLiteral("bench_watch_tick"))});
    const std::vector<double> runningTick = time(ticks, [&] { launcher.checkThisHideShow(); });

    const QString uid = QString::number(getuid());
    const std::vector<double> ps = time(std::max(ticks / 4, 10), [&] {
        QProcess tool;
        tool.start(QStringLiteral("ps"),
                   {QStringLiteral("-u"), uid, QStringLiteral("-o"), QStringLiteral("comm=")});
        tool.waitForFinished(-1);
        tool.readAllStandardOutput();
    });

    for (pid_t child : crowd)
        kill(child, SIGKILL);
    for (pid_t child : crowd)
        waitpid(child, nullptr, 0);

    const Figures t = figures(tick);
    const Figures c = figures(tickCpu);
    const Figures r = figures(runningTick);
    const Figures p = figures(ps);
    std::printf("user processes during the run: %d\n", processes);
    std::printf("watch tick, no model running (%d ticks, %d ended): median %.3f ms, p95 %.3f ms, "
                "max %.3f ms\n",
                ticks, ended, t.median, t.p95, t.max);
    std::printf("  its CPU time:                            median %.3f ms, p95 %.3f ms, "
                "max %.3f ms\n",
                c.median, c.p95, c.max);
    std::printf("watch tick, model running:                 median %.3f ms, p95 %.3f ms, "
                "max %.3f ms\n",
                r.median, r.p95, r.max);
    std::printf("ps -u %s -o comm= (%zu runs):                  median %.3f ms, p95 %.3f ms\n",
                qPrintable(uid), ps.size(), p.median, p.p95);
    std::printf("tick / ps: %.2f    target: tick <= 5 ms -> %s\n", t.median / p.median,
                t.p95 <= 5.0 ? "met (p95)" : "NOT met (p95)");
    return 0;
}
