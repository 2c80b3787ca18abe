/*
 * Measures the device link against a simulated HID unit under the umockdev preload. setUp creates
 * one unit and a two-model list, and must succeed before any measurement, all of which use m_sim,
 * m_unit and m_tool. Each measurement either opens the unit's node directly for raw query/reply
 * round trips, or runs a DataCommunication worker through HID_UsbTool's shared static link until
 * readSysDataOver and then ends the run with StopWorker, CloseUSB and a wait. Times come from
 * TimedHidDevice::nowNs; idle figures also use the worker thread's CPU clock and its /proc
 * counters. Every failure stores its reason through fail and returns false.
 */
#include "bench/device/devicelinkbench.h"

#include "bench/device/timedhiddevice.h"
#include "device/datacommunication.h"
#include "device/deviceidentity.h"
#include "device/hidusbtool.h"
#include "device/modellist.h"
#include "device/hidlink.h"
#include "tools/unitsim/unitsimulator.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <functional>

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// The identification query as the worker sends it (group 9, item 4): one 24-byte frame.
const QByteArray kQueryFrame =
    QByteArray::fromHex("979797eea20100090400000008000000000000000000a6aa");
// How a system-data reply begins: sync, start byte, kind 'S'.
const QByteArray kReplyStart = QByteArray::fromHex("979797ee53");
// Its six letters equal the macName of the second record setUp installs ("DSP-B2xx" cut to six),
// which is why the expected model index is 1.
const QByteArray kUnitVersion = "DSP-B2";
constexpr int kUnitModelIndex = 1;
// Bounds one worker run, the wait for the worker to leave after StopWorker, and idleWorker's wait
// for readiness.
constexpr int kRunTimeoutMs = 3000;
// Timeout of each single report write or read in the raw round trips.
constexpr int kIoTimeoutMs = 1000;

void waitMs(int ms)
{
    // A local event loop, so queued signals and timers keep being delivered while the caller
    // waits.
    QEventLoop loop;
    // A coarse timer may end a 10 s idle window half a second early.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets queued signals arrive until the condition holds; false when the time ran out.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The timeout is checked only after a failed check, so a condition that turns true on the last
    // poll still counts as met.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        waitMs(1);
    }
    return true;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double clockSeconds(clockid_t clock)
{
    timespec ts{};
    // -1 marks an unreadable clock; idleWorker refuses to report figures from it.
    if (clock_gettime(clock, &ts) != 0)
        return -1.0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct TaskCounters
{
    // -1 until read; idleWorker treats a negative value as unreadable.
    qint64 cpuTicks = -1; // utime + stime
    qint64 voluntarySwitches = -1;
};

TaskCounters readTaskCounters(int tid)
{
    TaskCounters counters;
    const QString base = QStringLiteral("/proc/self/task/%1/").arg(tid);
    QFile stat(base + QStringLiteral("stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        // The command name may hold spaces; the fields after it are plain.
        const QByteArray line = stat.readAll();
        // Index 11 is field 3 + 11 = 14 and index 12 is field 15, so both exist only when the list
        // has more than 12 entries.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Fields 14 and 15 of the line; the list starts at field 3.
        if (fields.size() > 12)
            counters.cpuTicks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    }
    QFile status(base + QStringLiteral("status"));
    if (status.open(QIODevice::ReadOnly)) {
        // The value stays -1 when the line is absent or the file cannot be opened.
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                counters.voluntarySwitches = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return counters;
}

} // namespace

DeviceLinkBench::DeviceLinkBench() = default;

DeviceLinkBench::~DeviceLinkBench()
{
    // Any link the tool still holds is closed when the bench goes.
    if (m_tool)
        m_tool->CloseUSB();
}

bool DeviceLinkBench::fail(const QString &why)
{
    m_error = why;
    return false;
}

bool DeviceLinkBench::setUp()
{
    // Without the preload the simulated node cannot be opened, so nothing else is tried.
    if (!UnitSimulator::preloadActive())
        return fail(QStringLiteral("the umockdev preload is not active"));
    m_sim = std::make_unique<UnitSimulator>();
    if (!m_sim->isValid())
        return fail(QStringLiteral("the unit simulator could not create its testbed"));
    SimUnitConfig config;
    config.versionText = kUnitVersion;
    m_unit = m_sim->addUnit(config);
    m_sim->setBehaviour(m_unit, SimBehaviour::Normal);

    QVector<ModelList::Record> models;
    // Two records whose macNames are their first six characters, "DSP-A1" and "DSP-B2"; only the
    // second matches the simulated unit.
    for (const char *version : {"DSP-A1xx", "DSP-B2xx"}) {
        ModelList::Record record;
        record.macName = QString::fromLatin1(version).left(6);
        record.mcuVersion = QString::fromLatin1(version);
        models.append(record);
    }
    // Replaces the program-wide model list that identification consults.
    ModelList::Replace(models);

    m_tool = std::make_unique<HID_UsbTool>();
    // The device index and path are static and shared with the worker, so they are reset to 0 and
    // empty before any run.
    m_tool->RemoveDevicePath();
    HID_UsbTool::m_DeviceIndex = 0;
    HID_UsbTool::m_DevicePath.clear();
    return true;
}

bool DeviceLinkBench::simulatorRoundTrips(int runs, int warmUps, LatencySamples *out)
{
    // The raw round trips bypass HID_UsbTool and the worker entirely.
    platform::HidOpenResult opened = platform::openHidDevice(m_sim->devicePath(m_unit));
    if (!opened.device)
        return fail(QStringLiteral("cannot open the simulated unit's node"));
    platform::HidDevice &device = *opened.device;
    // Dropping pending input keeps the first read from picking up a report left over from earlier.
    device.discardPendingInput();

    platform::HidReport query{};
    // Byte 0 of the report stays zero; the 24-byte frame follows from byte 1.
    std::copy(kQueryFrame.cbegin(), kQueryFrame.cend(), query.begin() + 1);
    for (int i = 0; i < warmUps + runs; ++i) {
        if (device.writeReport(query, kIoTimeoutMs) != platform::HidIoStatus::Done)
            return fail(QStringLiteral("writing the query failed"));
        // Timed after the write returns, so each sample is the reply wait alone, without the write
        // call.
        const qint64 written = TimedHidDevice::nowNs();
        platform::HidReport reply{};
        if (device.readReport(reply, kIoTimeoutMs) != platform::HidIoStatus::Done)
            return fail(QStringLiteral("the unit did not reply"));
        const qint64 read = TimedHidDevice::nowNs();
        // The five bytes after byte 0 are compared with kReplyStart.
        const QByteArray start(reinterpret_cast<const char *>(reply.data() + 1),
                               kReplyStart.size());
        if (start != kReplyStart)
            return fail(QStringLiteral("unexpected reply ") + QString::fromLatin1(start.toHex()));
        // Warm-ups exchange like the rest but add no sample.
        if (i >= warmUps)
            out->add(read - written);
    }
    // Leaves the unit's received count at zero for the next measurement.
    m_sim->clearReceivedReports(m_unit);
    return true;
}

// The worker takes whatever link HID_UsbTool holds when it is created; this one notes times.
TimedHidDevice *DeviceLinkBench::openTimedLink()
{
    platform::HidOpenResult opened = platform::openHidDevice(m_sim->devicePath(m_unit));
    if (!opened.device)
        return nullptr;
    opened.device->discardPendingInput();
    auto timed = std::make_unique<TimedHidDevice>(std::move(opened.device));
    TimedHidDevice *device = timed.get();
    // The device is owned by the HidLink installed as the tool's static handle; the returned
    // pointer is valid only while that link lives.
    HID_UsbTool::m_Handle = std::make_shared<platform::HidLink>(std::move(timed));
    HID_UsbTool::m_DevicePath = m_sim->devicePath(m_unit);
    // Marks the link open so the worker uses it instead of searching.
    HID_UsbTool::m_DeviceOpen = true;
    return device;
}

bool DeviceLinkBench::identifyOnce(RunTimes *times, const TimedHidDevice *device)
{
    // Identity and the active flag are reset so the checks after the run reflect this run alone.
    DeviceIdentity::m_ModelIdentified = false;
    DeviceIdentity::m_ModelIndex = -1;
    HID_UsbTool::m_WorkerActive = true;

    QEventLoop loop;
    // Atomic because the direct connection writes it on the worker's thread while this thread
    // reads it.
    std::atomic<qint64> emitted{0};
    qint64 delivered = 0;
    bool closed = false;
    auto worker = std::make_unique<DataCommunication>();
    {
        QObject receiver;
        // Direct: runs on the worker's thread at the moment of the emit.
        QObject::connect(
            worker.get(), &DataCommunication::readSysDataOver, &receiver,
            [&emitted] { emitted.store(TimedHidDevice::nowNs()); }, Qt::DirectConnection);
        // Queued: what the controller on the GUI thread sees.
        QObject::connect(
            worker.get(), &DataCommunication::readSysDataOver, &receiver,
            [&] {
                delivered = TimedHidDevice::nowNs();
                loop.quit();
            },
            Qt::QueuedConnection);
        QObject::connect(
            worker.get(), &DataCommunication::USB_Closed, &receiver,
            [&] {
                closed = true;
                loop.quit();
            },
            Qt::QueuedConnection);
        // On timeout the loop ends with delivered still 0, which fails below.
        QTimer::singleShot(kRunTimeoutMs, &loop, &QEventLoop::quit);

        // The request is queued before the thread starts, and startNs is taken between the two.
        worker->RequestSystemData();
        times->startNs = TimedHidDevice::nowNs();
        worker->start();
        loop.exec();
        // Read while the worker still holds the link, which owns the device.
        if (device)
            times->marks = device->marks();
        // Ended before the receiver goes, so that no late signal reaches it.
        if (!endRun(std::move(worker)))
            return false;
    }
    // A closed link is reported before the missing signal it also causes.
    if (closed)
        return fail(QStringLiteral("the worker reported USB_Closed"));
    if (delivered == 0)
        return fail(QStringLiteral("no readSysDataOver within %1 ms").arg(kRunTimeoutMs));
    if (!DeviceIdentity::m_ModelIdentified || DeviceIdentity::m_ModelIndex != kUnitModelIndex)
        return fail(QStringLiteral("readSysDataOver without the unit identified"));
    // Copied only once every check has passed.
    times->emittedNs = emitted.load();
    times->deliveredNs = delivered;
    return true;
}

// What the controller does when a run ends, then waits until the worker is gone, as a new run
// must.
bool DeviceLinkBench::endRun(std::unique_ptr<DataCommunication> worker)
{
    // Stop first, then close the link, then wait; the counts checked below show whether anything
    // survived into the next run.
    worker->StopWorker();
    m_tool->CloseUSB();
    if (!worker->wait(kRunTimeoutMs))
        return fail(QStringLiteral("the worker did not leave after StopWorker"));
    worker.reset();
    if (DataCommunication::LiveWorkerCount() != 0 || HID_UsbTool::IsPreviousLinkHeld())
        return fail(QStringLiteral("the previous run's worker or link is still alive"));
    return true;
}

bool DeviceLinkBench::identificationExchanges(int runs, int warmUps, ExchangeFigures *out)
{
    for (int i = 0; i < warmUps + runs; ++i) {
        // Cleared each iteration so the one-query check below counts this run's reports only.
        m_sim->clearReceivedReports(m_unit);
        TimedHidDevice *device = openTimedLink();
        if (!device)
            return fail(QStringLiteral("cannot open the simulated unit's node"));
        RunTimes times;
        if (!identifyOnce(&times, device))
            return false;
        const TimedHidDevice::Marks &marks = times.marks;
        if (m_sim->receivedReports(m_unit).size() != 1 || marks.reads < 1)
            return fail(QStringLiteral("expected one query and at least one reply report"));
        if (i < warmUps)
            continue;
        // exchange: write done to emit; writeCall: the write itself; replyWait: write done to
        // first read; afterReply: last read to emit; delivery: emit to the queued slot;
        // startToWrite: startNs to write done.
        out->exchange.add(times.emittedNs - marks.writeDoneNs);
        out->writeCall.add(marks.writeDoneNs - marks.writeStartNs);
        out->replyWait.add(marks.firstReadNs - marks.writeDoneNs);
        out->afterReply.add(times.emittedNs - marks.lastReadNs);
        out->delivery.add(times.deliveredNs - times.emittedNs);
        out->startToWrite.add(marks.writeDoneNs - times.startNs);
        // Adds the reads beyond the first; for example two runs reading one and three reports add
        // 0 + 2.
        out->extraReads += marks.reads - 1;
    }
    return true;
}

bool DeviceLinkBench::connectedRuns(int runs, int warmUps, RunFigures *out)
{
    for (int i = 0; i < warmUps + runs; ++i) {
        const qint64 before = TimedHidDevice::nowNs();
        // Goes through ConnectUSB's own search, so identifyOnce gets no timed device and no marks.
        if (!m_tool->ConnectUSB() || !HID_UsbTool::m_DeviceOpen)
            return fail(QStringLiteral("ConnectUSB found no unit"));
        const qint64 connected = TimedHidDevice::nowNs();
        RunTimes times;
        if (!identifyOnce(&times, nullptr))
            return false;
        if (i < warmUps)
            continue;
        // Only the connect time and start-to-emit time are kept for these runs.
        out->connect.add(connected - before);
        out->startToSignal.add(times.emittedNs - times.startNs);
    }
    return true;
}

bool DeviceLinkBench::idleWorker(int seconds, bool active, IdleFigures *out)
{
    if (!m_tool->ConnectUSB() || !HID_UsbTool::m_DeviceOpen)
        return fail(QStringLiteral("ConnectUSB found no unit"));
    DeviceIdentity::m_ModelIdentified = false;
    // With active false, readiness needs only the thread's start, not an identification.
    HID_UsbTool::m_WorkerActive = active;
    m_sim->clearReceivedReports(m_unit);

    std::atomic<int> tid{0};
    std::atomic<clockid_t> cpuClock{0};
    bool identified = false;
    auto worker = std::make_unique<DataCommunication>();
    QObject receiver;
    QObject::connect(
        worker.get(), &QThread::started, &receiver,
        [&] {
            // Runs on the worker's own thread, before its loop.
            clockid_t clock = 0;
            // Captured on the worker's own thread so the CPU clock and task id are that thread's.
            if (pthread_getcpuclockid(pthread_self(), &clock) == 0)
                cpuClock.store(clock);
            tid.store(int(syscall(SYS_gettid)));
        },
        Qt::DirectConnection);
    QObject::connect(
        worker.get(), &DataCommunication::readSysDataOver, &receiver,
        [&identified] { identified = true; }, Qt::QueuedConnection);
    worker->RequestSystemData();
    worker->start();

    const bool ready =
        waitUntil([&] { return tid.load() != 0 && (!active || identified); }, kRunTimeoutMs);
    // Settle: an active worker finishes the pause after its last exchange.
    waitMs(200);
    // The report count, counters and clocks are read just before and just after the idle window,
    // so they bracket it alone.
    const int reportsBefore = m_sim->receivedReports(m_unit).size();
    const TaskCounters countersBefore = readTaskCounters(tid.load());
    const double threadBefore = clockSeconds(cpuClock.load());
    const double processBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // Without readiness no idle window is waited, but the run is still ended before the failure is
    // returned.
    if (ready)
        waitMs(seconds * 1000);
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double threadAfter = clockSeconds(cpuClock.load());
    const double processAfter = processCpuSeconds();
    const TaskCounters countersAfter = readTaskCounters(tid.load());
    const int reportsAfter = m_sim->receivedReports(m_unit).size();

    // The worker is stopped in every case before any figure is checked.
    if (!endRun(std::move(worker)))
        return false;
    if (!ready)
        return fail(active ? QStringLiteral("the unit was not identified before idling")
                           : QStringLiteral("the worker thread did not start"));
    if (threadBefore < 0 || threadAfter < 0 || countersBefore.cpuTicks < 0 ||
        countersAfter.cpuTicks < 0)
        return fail(QStringLiteral("cannot read the worker thread's CPU time"));

    // Example: 5 ticks at 100 ticks per second over 10 s give 100 × 5 / 100 / 10 = 0.5 percent.
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    out->seconds = elapsed;
    out->threadCpuPercent = 100.0 * (threadAfter - threadBefore) / elapsed;
    out->tickCpuPercent =
        100.0 * double(countersAfter.cpuTicks - countersBefore.cpuTicks) / ticksPerSecond / elapsed;
    out->processCpuPercent = 100.0 * (processAfter - processBefore) / elapsed;
    // Voluntary context switches per second stand for the thread's wake-ups.
    out->wakeupsPerSecond =
        double(countersAfter.voluntarySwitches - countersBefore.voluntarySwitches) / elapsed;
    // Reports the unit received during the idle window.
    out->reportsSent = reportsAfter - reportsBefore;
    return true;
}
