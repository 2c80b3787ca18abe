#pragma once

#include "device/bufdataproce.h"
#include "device/deviceidentity.h"
#include "device/frameassembler.h"
#include "device/hidlink.h"
#include "device/modellist.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QQueue>
#include <QThread>
#include <QVector>
#include <mutex>

#include <array>
#include <atomic>
#include <memory>

// The thread that talks to the unit during one device run: it sends the job at the front of the
// queue, reads input reports until a reply frame finishes the exchange, and pauses 20 ms before
// the next one. Link failures are reported with USB_Closed, an identified unit with
// readSysDataOver.
//
// The worker takes its own reference to the open link when it is created (on the GUI thread), so
// the descriptor and report buffers it uses stay valid until it is destroyed, whatever the GUI
// thread closes in the meantime; StopWorker and CloseUSB end a pending wait at once.
class DataCommunication : public QThread
{
    Q_OBJECT
public:
    static constexpr int kRecvFrameLen = FrameAssembler::kFrameCapacity;
    static constexpr int kPauseMs = 20;
    static constexpr int kReadWaitMs = 5000;
    static constexpr int kWriteWaitMs = 5000;
    static constexpr double kExchangeLimitSeconds = 5.0;
    static constexpr int kZeroReportWaitMs = 10;

    explicit DataCommunication(QObject *parent = nullptr);
    ~DataCommunication() override;

    // Empties the queue, clears the identified flag and queues the identification query.
    bool RequestSystemData();
    void QueueQuery(int group, int item, int p3, int p4);
    void QueueIdRequest(int group, int item, int p3, int p4);
    // Empties the queue and ends the run without waiting: a pending read or write is cancelled,
    // and the thread leaves its loop right after.
    void StopWorker();

    // The queued request frames, front first.
    static QList<QByteArray> QueuedJobs();
    // Workers that exist (created and not yet destroyed). A worker's queued signals have all been
    // delivered by the time it is destroyed, so a new device run is safe once this is 0.
    static int LiveWorkerCount();

    // Receive side, driven by the read loop one input report at a time, on the worker's thread
    // (tests call it on a worker that was never started): hands the report's data to the
    // assembler and, when they complete an intact frame, acts on it. True when the exchange is
    // finished.
    bool OnInputReport(platform::HidReport &report);
    const FrameAssembler &ReceiveState() const { return m_Assembler; }

signals:
    void USB_Closed();
    void showProcessBar();
    void submitPersent(int);
    void readSysDataOver();
    void readOutDataOver();
    void readOutAllData();
    void reLampDataOver();
    void reDataOver();
    void sendDownPresetFile(bool);
    void showHexProcess(QString);
    void ReOpenUSB();
    void closeUpDateHex();
    void updateEffName();

public slots:
    void SendSYSID(int mID);

protected:
    void run() override;

private:
    void ExchangeOnce();
    bool SendFrontJob();
    bool ReceiveReply();

    void QueueRequest(quint8 kind, int group, int item, int p3, int p4);
    static bool FrontJob(QByteArray *job);
    static void RemoveFrontJob();

    bool CheckFrame();
    void HandleSystemData();
    bool LinkUsable() const;
    bool RunStopped() const;

    // The receive state persists from one report to the next and from one exchange to the
    // next, so a reply cut short by a time-out is continued by the following reports.
    FrameAssembler m_Assembler;
    std::array<quint8, BufDataProce::kReportDataLen> m_Staging{};

    BufDataProce *m_Proce = nullptr;
    std::shared_ptr<platform::HidLink> m_Link;
    // The supported models as they were when this run began.
    QVector<ModelList::Record> m_Models;

    std::atomic<bool> m_StopFlag{false};
    // Set by the thread as the last thing run() does; read by the destructor after wait().
    std::atomic<bool> m_RunLeft{false};
    QElapsedTimer m_StartTime;
    double m_Elapsed = 0.0;
    std::mutex m_Mutex;

    // Guards the job queue and the header template; never held across device I/O, so
    // StopWorker never waits for an exchange. Standard mutexes throughout this subsystem:
    // ThreadSanitizer understands them, not Qt's futex-based ones.
    static std::mutex s_QueueLock;
    static QQueue<QByteArray> m_JobQueue;
    static std::atomic<int> s_LiveWorkers;
};
