#pragma once

#include "bench/device/latencysamples.h"
#include "bench/device/timedhiddevice.h"

#include <QString>

#include <memory>

class DataCommunication;
class HID_UsbTool;
class UnitSimulator;

// Device runs against one simulated unit, measured: the unit's own reply time with no worker in
// the way, the worker's identification exchange, and the CPU an idle worker takes. Runs on the
// GUI thread of a QCoreApplication started under the umockdev preload.
class DeviceLinkBench
{
public:
    struct ExchangeFigures
    {
        LatencySamples exchange;     // query written -> readSysDataOver emitted
        LatencySamples writeCall;    // the write of the query report itself
        LatencySamples replyWait;    // query written -> reply report read
        LatencySamples afterReply;   // reply report read -> readSysDataOver emitted
        LatencySamples delivery;     // emitted -> delivered on the GUI thread
        LatencySamples startToWrite; // worker start() -> query written
        int extraReads = 0;          // reports read beyond one per exchange, over all runs
    };

    struct RunFigures
    {
        LatencySamples connect;       // ConnectUSB
        LatencySamples startToSignal; // worker start() -> readSysDataOver emitted
    };

    struct IdleFigures
    {
        double seconds = 0.0;
        double threadCpuPercent = 0.0;  // the worker thread's CPU clock
        double tickCpuPercent = 0.0;    // its utime + stime in /proc/self/task/<tid>/stat
        double processCpuPercent = 0.0; // the whole process (GUI thread, simulator) for scale
        double wakeupsPerSecond = 0.0;  // the worker's voluntary context switches
        int reportsSent = 0;            // must stay 0: the worker was not exchanging
    };

    DeviceLinkBench();
    ~DeviceLinkBench();
    DeviceLinkBench(const DeviceLinkBench &) = delete;
    DeviceLinkBench &operator=(const DeviceLinkBench &) = delete;

    bool setUp();
    QString lastError() const { return m_error; }

    // The query written and the reply read by this thread through the platform layer.
    bool simulatorRoundTrips(int runs, int warmUps, LatencySamples *out);
    // Fresh device run each time: link, worker, query, readSysDataOver, StopWorker, CloseUSB.
    bool identificationExchanges(int runs, int warmUps, ExchangeFigures *out);
    // The same with the product's own ConnectUSB and an untouched link.
    bool connectedRuns(int runs, int warmUps, RunFigures *out);
    // A worker that is not exchanging: m_WorkerActive clear (active false), or set with nothing
    // queued after the unit was identified (active true).
    bool idleWorker(int seconds, bool active, IdleFigures *out);

private:
    struct RunTimes
    {
        qint64 startNs = 0;
        qint64 emittedNs = 0;
        qint64 deliveredNs = 0;
        TimedHidDevice::Marks marks; // when the run's link was a timed one
    };

    TimedHidDevice *openTimedLink();
    bool identifyOnce(RunTimes *times, const TimedHidDevice *device);
    bool endRun(std::unique_ptr<DataCommunication> worker);
    bool fail(const QString &why);

    std::unique_ptr<UnitSimulator> m_sim;
    std::unique_ptr<HID_UsbTool> m_tool;
    int m_unit = -1;
    QString m_error;
};
