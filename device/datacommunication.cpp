#include "device/datacommunication.h"

#include "device/hidusbtool.h"

#include <QDebug>
#include <mutex>

#include <algorithm>

namespace {

constexpr quint8 kKindQueryReply = 'Q';
constexpr quint8 kKindRepeat = 'R';
constexpr quint8 kKindSystemReply = 'S';
constexpr quint8 kKindQuery = 0xA2;
constexpr quint8 kKindIdRequest = 0xA1;
constexpr quint8 kUnitByte = 0x01;
constexpr int kSystemGroup = 9;
constexpr int kItemVersion = 4;
constexpr int kRequestDataLen = 8;

} // namespace

std::mutex DataCommunication::s_QueueLock;
QQueue<QByteArray> DataCommunication::m_JobQueue;
std::atomic<int> DataCommunication::s_LiveWorkers{0};

DataCommunication::DataCommunication(QObject *parent)
    : QThread(parent), m_Link(HID_UsbTool::currentLink()), m_Models(ModelList::Snapshot())
{
    ++s_LiveWorkers;
    {
        std::lock_guard<std::mutex> locker(s_QueueLock);
        BufDataProce::m_SendHead[0] = BufDataProce::kSyncByte;
        BufDataProce::m_SendHead[1] = BufDataProce::kSyncByte;
        BufDataProce::m_SendHead[2] = BufDataProce::kSyncByte;
        BufDataProce::m_SendHead[3] = BufDataProce::kStartByte;
    }
    m_Proce = new BufDataProce();
    connect(m_Proce, &BufDataProce::sendSYSData, this, &DataCommunication::SendSYSID);
}

DataCommunication::~DataCommunication()
{
    requestInterruption();
    // Without this a worker destroyed in the middle of a read would hold the GUI thread for the
    // rest of the 5 s wait.
    if (isRunning() && m_Link)
        m_Link->cancel();
    quit();
    wait();
    // wait() orders the end of run() before this point with Qt's own lock, which ThreadSanitizer
    // cannot see; this flag tells it the same, so that freeing the worker's state is not taken
    // for a race with the thread's last accesses to it.
    (void)m_RunLeft.load(std::memory_order_acquire);
    delete m_Proce;
    --s_LiveWorkers;
}

int DataCommunication::LiveWorkerCount()
{
    return s_LiveWorkers.load();
}

QList<QByteArray> DataCommunication::QueuedJobs()
{
    std::lock_guard<std::mutex> locker(s_QueueLock);
    return m_JobQueue;
}

bool DataCommunication::RequestSystemData()
{
    {
        std::lock_guard<std::mutex> locker(s_QueueLock);
        m_JobQueue.clear();
    }
    DeviceIdentity::m_ModelIdentified.store(false);
    QueueQuery(kSystemGroup, kItemVersion, 0, 0);
    return true;
}

void DataCommunication::QueueQuery(int group, int item, int p3, int p4)
{
    QueueRequest(kKindQuery, group, item, p3, p4);
}

void DataCommunication::QueueIdRequest(int group, int item, int p3, int p4)
{
    QueueRequest(kKindIdRequest, group, item, p3, p4);
}

void DataCommunication::SendSYSID(int mID)
{
    QueueIdRequest(kSystemGroup, mID, 0, 0);
}

void DataCommunication::QueueRequest(quint8 kind, int group, int item, int p3, int p4)
{
    // The header template is shared by every worker: fill and use it in one step.
    std::lock_guard<std::mutex> locker(s_QueueLock);
    auto &head = BufDataProce::m_SendHead;
    head[4] = kind;
    head[5] = kUnitByte;
    head[6] = static_cast<quint8>(p4);
    head[7] = static_cast<quint8>(group);
    head[8] = static_cast<quint8>(item);
    head[9] = static_cast<quint8>(p3);
    head[10] = 0;
    head[11] = 0;
    head[12] = kRequestDataLen & 0xFF;
    head[13] = (kRequestDataLen >> 8) & 0xFF;
    m_JobQueue.enqueue(m_Proce->BuildFrame());
}

bool DataCommunication::FrontJob(QByteArray *job)
{
    std::lock_guard<std::mutex> locker(s_QueueLock);
    if (m_JobQueue.isEmpty())
        return false;
    *job = m_JobQueue.head();
    return true;
}

void DataCommunication::RemoveFrontJob()
{
    std::lock_guard<std::mutex> locker(s_QueueLock);
    if (!m_JobQueue.isEmpty())
        m_JobQueue.dequeue();
}

void DataCommunication::StopWorker()
{
    {
        std::lock_guard<std::mutex> locker(s_QueueLock);
        m_JobQueue.clear();
    }
    m_StopFlag.store(true);
    requestInterruption();
    if (m_Link)
        m_Link->cancel();
}

void DataCommunication::run()
{
    while (!isInterruptionRequested()) {
        if (HID_UsbTool::m_WorkerActive.load() && !m_StopFlag.load()) {
            ExchangeOnce();
        } else {
            // Nothing to exchange until the controller says so or interrupts us; do not spin.
            msleep(kPauseMs);
        }
        m_Mutex.lock();
        m_Mutex.unlock();
    }
    m_RunLeft.store(true, std::memory_order_release);
}

void DataCommunication::ExchangeOnce()
{
    std::lock_guard<std::mutex> locker(m_Mutex);
    m_StartTime.start();
    if (SendFrontJob())
        ReceiveReply();
    msleep(kPauseMs);
}

bool DataCommunication::RunStopped() const
{
    // A cancel without either of these came from the device being closed under the worker
    // (CloseUSB without StopWorker first), which the controller must hear of like a failed I/O.
    return m_StopFlag.load() || isInterruptionRequested();
}

bool DataCommunication::LinkUsable() const
{
    return m_Link && !m_Link->isCancelled();
}

bool DataCommunication::SendFrontJob()
{
    if (!LinkUsable() || !HID_UsbTool::m_DeviceOpen.load())
        return false;
    QByteArray job;
    if (!FrontJob(&job))
        return false;
    // The job stays queued until a reply removes it, so an unanswered request goes out again.
    if (!m_Proce->LoadJob(job, job.size()))
        return false;

    while (m_Proce->NextReport(m_Link->m_OutReport)) {
        const platform::HidIoStatus status = m_Link->writeOutReport(kWriteWaitMs);
        if (status == platform::HidIoStatus::Cancelled) {
            if (RunStopped()) {
                qDebug() << "request not sent: the device run was ended";
                return false;
            }
            qWarning() << "the unit was closed while a request was being sent";
            emit USB_Closed();
            return false;
        }
        if (status != platform::HidIoStatus::Done) {
            qWarning() << "writing a request to the unit failed"
                       << (status == platform::HidIoStatus::TimedOut ? "(timed out)" : "");
            emit USB_Closed();
            return false;
        }
        if (!HID_UsbTool::m_DeviceOpen.load()) {
            qWarning() << "the unit was closed while a request was being sent";
            emit USB_Closed();
            return false;
        }
    }
    return true;
}

bool DataCommunication::ReceiveReply()
{
    if (!LinkUsable())
        return false;
    m_Link->m_InReport.fill(0);
    bool onlyZerosSoFar = true;

    for (;;) {
        if (!HID_UsbTool::m_DeviceOpen.load())
            return false;

        switch (m_Link->readInReport(kReadWaitMs)) {
        case platform::HidIoStatus::Done:
            break;
        case platform::HidIoStatus::TimedOut:
            qWarning() << "no reply from the unit within" << kReadWaitMs << "ms";
            emit USB_Closed();
            return false;
        case platform::HidIoStatus::Cancelled:
            if (RunStopped()) {
                qDebug() << "reply wait ended: the device run was ended";
                return false;
            }
            qWarning() << "the unit was closed while a reply was awaited";
            emit USB_Closed();
            return false;
        case platform::HidIoStatus::Error:
            qWarning() << "reading from the unit failed";
            emit USB_Closed();
            return false;
        }

        const auto &report = m_Link->m_InReport;
        const bool zeroReport =
            std::all_of(report.cbegin() + 1, report.cend(), [](quint8 b) { return b == 0; });
        onlyZerosSoFar = onlyZerosSoFar && zeroReport;
        bool finished;
        if (onlyZerosSoFar) {
            // A unit that streams empty reports is not allowed to keep this thread busy.
            msleep(kZeroReportWaitMs);
            finished = !LinkUsable() || OnInputReport(m_Link->m_InReport);
        } else {
            finished = OnInputReport(m_Link->m_InReport);
        }

        // Applies to every report, not only to those that were already waiting: a unit that
        // keeps sending frames that finish nothing must not hold the exchange open forever.
        m_Elapsed = m_StartTime.nsecsElapsed() / 1e9;
        if (finished)
            return true;
        if (m_Elapsed > kExchangeLimitSeconds) {
            qWarning() << "no usable reply within" << kExchangeLimitSeconds << "s";
            if (HID_UsbTool::m_DeviceOpen.load())
                emit USB_Closed();
            return false;
        }
    }
}

bool DataCommunication::OnInputReport(platform::HidReport &report)
{
    std::copy(report.cbegin() + 1, report.cend(), m_Staging.begin());
    std::fill(report.begin() + 1, report.end(), 0);
    return m_Assembler.AssembleFrame(m_Staging.data(), BufDataProce::kReportDataLen) &&
           CheckFrame();
}

// What an intact reply means for the exchange; true when it is finished.
bool DataCommunication::CheckFrame()
{
    const auto &frame = m_Assembler.frame();
    const quint8 kind = frame[FrameAssembler::kKindIndex];
    const int group = frame[FrameAssembler::kGroupIndex];

    switch (kind) {
    case kKindQueryReply:
        RemoveFrontJob();
        return true;
    case kKindSystemReply:
        // Replies of other groups finish the exchange but leave the request to be sent again.
        if (group == kSystemGroup) {
            HandleSystemData();
            RemoveFrontJob();
        }
        return true;
    case kKindRepeat:
        return false;
    default:
        return true;
    }
}

void DataCommunication::HandleSystemData()
{
    const auto &frame = m_Assembler.frame();
    const QByteArray data(reinterpret_cast<const char *>(frame.data() + FrameAssembler::kDataIndex),
                          FrameAssembler::kFrameCapacity - FrameAssembler::kDataIndex);
    const int item = frame[FrameAssembler::kItemIndex];
    switch (DeviceIdentity::ParseSystemData(item, data, m_Models)) {
    case DeviceIdentity::Outcome::Identified:
    case DeviceIdentity::Outcome::SerialStored:
        emit readSysDataOver();
        break;
    case DeviceIdentity::Outcome::NoMatch:
        emit USB_Closed();
        break;
    case DeviceIdentity::Outcome::Ignored:
        break;
    }
}
