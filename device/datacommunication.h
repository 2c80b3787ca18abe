#pragma once

#include "device/bufdataproce.h"
#include "device/deviceidentity.h"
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
    static constexpr int kRecvFrameLen = 400;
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

    // Receive side, driven by the read loop one input report at a time. Each returns true when
    // the exchange is finished.
    bool OnInputReport(platform::HidReport &report);
    bool AssembleFrame(int count);
    bool CheckFrame();

    // Receive state; it persists from one report to the next and from one exchange to the next,
    // so a reply cut short by a time-out is continued by the following reports. m_RecvTotal
    // keeps the size of the last complete frame until the next frame starts.
    int m_SyncCount = 0;
    bool m_InFrame = false;
    std::array<quint8, kRecvFrameLen> m_RecvFrame{};
    int m_RecvFill = 0;
    int m_RecvTotal = 0;
    std::array<quint8, BufDataProce::kReportDataLen> m_Staging{};

private:
    enum class ByteResult
    {
        NeedMore,
        FrameComplete
    };

    void ExchangeOnce();
    bool SendFrontJob();
    bool ReceiveReply();

    void QueueRequest(quint8 kind, int group, int item, int p3, int p4);
    static bool FrontJob(QByteArray *job);
    static void RemoveFrontJob();

    ByteResult TakeByte(quint8 byte);
    void StartFrame();
    void DiscardFrame();
    void HandleSystemData();
    bool LinkUsable() const;
    bool RunStopped() const;

    BufDataProce *m_Proce = nullptr;
    std::shared_ptr<platform::HidLink> m_Link;
    // The supported models as they were when this run began.
    QVector<ModelList::Record> m_Models;

    std::atomic<bool> m_StopFlag{false};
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
