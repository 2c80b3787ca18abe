// The communication worker against simulated units: a real thread, real report I/O on a hidraw
// node, and the unit answering (or not) on the far end.

#include "device/datacommunication.h"
#include "device/deviceidentity.h"
#include "device/hidusbtool.h"
#include "device/modellist.h"
#include "tests/device/protocol/replyframes.h"
#include "tests/support/unitsimtestmain.h"
#include "tools/unitsim/unitsimulator.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace {

const QByteArray kQueryReport =
    QByteArray(1, '\0') + QByteArray::fromHex("979797eea20100090400000008000000000000000000a6aa") +
    QByteArray(40, '\0');

QVector<ModelList::Record> testModels()
{
    QVector<ModelList::Record> models;
    for (const char *version : {"DSP-A1xx", "DSP-B2"}) {
        ModelList::Record record;
        record.macName = QString::fromLatin1(version).left(6);
        record.mcuVersion = QString::fromLatin1(version);
        models.append(record);
    }
    return models;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

// The worker's signals, re-emitted on the test's thread so that counting them never races with
// the worker thread that raises them.
class WorkerSignals : public QObject
{
    Q_OBJECT
public:
    explicit WorkerSignals(DataCommunication *worker)
    {
        connect(worker, &DataCommunication::USB_Closed, this, &WorkerSignals::closed,
                Qt::QueuedConnection);
        connect(worker, &DataCommunication::readSysDataOver, this, &WorkerSignals::over,
                Qt::QueuedConnection);
        connect(worker, &QThread::finished, this, &WorkerSignals::finished, Qt::QueuedConnection);
    }

signals:
    void closed();
    void over();
    void finished();
};

class DataCommunicationTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void identifiesTheUnit_data();
    void identifiesTheUnit();
    void droppedReplyThenGoodReply_data();
    void droppedReplyThenGoodReply();
    void wrongVersionTextEndsTheRun();
    void queryReplyRemovesTheJobAndWorkerIdles();
    void silentUnitTimesOutAndKeepsTheQuery();
    void endlessUselessReportsEndAtTheExchangeLimit();
    void stopDuringReadWaitReturnsAtOnce();
    void inactiveWorkerSendsNothingAndDoesNotSpin();
    void unplugDuringReadWait();
    void writeFailureKeepsTheJob_data();
    void writeFailureKeepsTheJob();
    void closeDuringReadWaitReportsClosed();
    void stopDuringWriteWaitReturnsAtOnce();
    void secondUnitAfterFirstRunEnded();

private:
    int addUnit(const QByteArray &version, SimBehaviour behaviour, quint16 versionNumber = 0x0200);
    bool connectUnit();
    DataCommunication *startWorker();
    void endRun();
    bool fillNode(int unit);

    std::unique_ptr<UnitSimulator> m_sim;
    std::unique_ptr<HID_UsbTool> m_tool;
    QPointer<DataCommunication> m_worker;
    std::unique_ptr<WorkerSignals> m_signals;
    int m_fillFd = -1;
};

void DataCommunicationTest::init()
{
    QVERIFY(UnitSimulator::reachable());
    m_sim = std::make_unique<UnitSimulator>();
    QVERIFY(m_sim->isValid());
    m_tool = std::make_unique<HID_UsbTool>();
    // As the main window does when it is built: a claim left by an aborted run must not hide the
    // unit.
    m_tool->RemoveDevicePath();
    HID_UsbTool::m_DeviceIndex = 0;
    HID_UsbTool::m_DevicePath.clear();
    ModelList::Replace(testModels());
    DeviceIdentity::m_ModelIdentified = false;
    DeviceIdentity::m_ModelIndex = 0;
}

void DataCommunicationTest::cleanup()
{
    endRun();
    if (m_fillFd >= 0)
        ::close(m_fillFd);
    m_fillFd = -1;
    m_signals.reset();
    m_tool.reset();
    m_sim.reset();
}

int DataCommunicationTest::addUnit(const QByteArray &version, SimBehaviour behaviour,
                                   quint16 versionNumber)
{
    SimUnitConfig config;
    config.versionText = version;
    config.versionNumber = versionNumber;
    const int unit = m_sim->addUnit(config);
    m_sim->setBehaviour(unit, behaviour);
    return unit;
}

bool DataCommunicationTest::connectUnit()
{
    if (UnitSimulator::plainPtys()) {
        // Nothing lists plain ptys: open the unit added last, as ConnectUSB would have.
        HID_UsbTool::m_DevicePath = m_sim->devicePath(m_sim->unitCount() - 1);
        return m_tool->OpenUSB() && HID_UsbTool::m_DeviceOpen;
    }
    return m_tool->ConnectUSB() && HID_UsbTool::m_DeviceOpen;
}

// What the controller does to begin a device run.
DataCommunication *DataCommunicationTest::startWorker()
{
    HID_UsbTool::m_WorkerActive = true;
    auto *worker = new DataCommunication();
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    m_signals = std::make_unique<WorkerSignals>(worker);
    worker->RequestSystemData();
    worker->start();
    m_worker = worker;
    return worker;
}

// What the controller does when the run ends; then waits until the worker is gone, as a new run
// must.
void DataCommunicationTest::endRun()
{
    if (m_worker && m_worker->isRunning())
        m_worker->StopWorker();
    m_tool->CloseUSB();
    QTRY_COMPARE_WITH_TIMEOUT(DataCommunication::LiveWorkerCount(), 0, 2000);
    QVERIFY(!HID_UsbTool::IsPreviousLinkHeld());
}

void DataCommunicationTest::identifiesTheUnit_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("index");

    QTest::newRow("one report") << QByteArray("DSP-B2") << int(SimBehaviour::Normal) << 1;
    QTest::newRow("reply split over two reports")
        << QByteArray("DSP-A1") << int(SimBehaviour::SplitReply) << 0;
}

void DataCommunicationTest::identifiesTheUnit()
{
    QFETCH(QByteArray, version);
    QFETCH(int, behaviour);
    QFETCH(int, index);

    const int unit = addUnit(version, SimBehaviour(behaviour));
    QVERIFY(connectUnit());
    startWorker();
    QSignalSpy over(m_signals.get(), &WorkerSignals::over);
    QSignalSpy closed(m_signals.get(), &WorkerSignals::closed);
    QVERIFY(over.wait(3000));

    QVERIFY(DeviceIdentity::m_ModelIdentified);
    QCOMPARE(DeviceIdentity::m_ModelIndex.load(), index);
    // The query is removed right after the reply has been reported.
    QTRY_VERIFY(DataCommunication::QueuedJobs().isEmpty());
    const QList<QByteArray> sent = m_sim->receivedReports(unit);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().toHex(), kQueryReport.toHex());
    QCOMPARE(closed.count(), 0);
}

// A reply that must be dropped is followed by a good one: reading goes on within the exchange.
void DataCommunicationTest::droppedReplyThenGoodReply_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::newRow("wrong check byte") << int(SimBehaviour::BadCheck);
    QTest::newRow("random bytes") << int(SimBehaviour::Garbage);
}

void DataCommunicationTest::droppedReplyThenGoodReply()
{
    QFETCH(int, behaviour);

    const int unit = addUnit("DSP-A1", SimBehaviour(behaviour));
    QVERIFY(connectUnit());
    startWorker();
    QSignalSpy over(m_signals.get(), &WorkerSignals::over);
    QSignalSpy closed(m_signals.get(), &WorkerSignals::closed);
    QTRY_COMPARE(m_sim->receivedReports(unit).size(), 1);
    QTRY_COMPARE(m_sim->pendingInputReports(unit), 0);
    QCOMPARE(over.count(), 0);
    QVERIFY(!DeviceIdentity::m_ModelIdentified);
    QCOMPARE(DataCommunication::QueuedJobs().size(), 1);

    for (const QByteArray &report : replyframes::reports(replyframes::versionReply("DSP-B2")))
        m_sim->queueInputReport(unit, report);
    QVERIFY(over.wait(3000));
    QCOMPARE(DeviceIdentity::m_ModelIndex.load(), 1);
    // Still the same exchange: the query was not sent again.
    QCOMPARE(m_sim->receivedReports(unit).size(), 1);
    QCOMPARE(closed.count(), 0);
}

void DataCommunicationTest::wrongVersionTextEndsTheRun()
{
    addUnit("DSP-A1", SimBehaviour::WrongVersion);
    QVERIFY(connectUnit());
    startWorker();
    QSignalSpy over(m_signals.get(), &WorkerSignals::over);
    QSignalSpy closed(m_signals.get(), &WorkerSignals::closed);
    QVERIFY(closed.wait(3000));
    QCOMPARE(over.count(), 0);
    QVERIFY(!DeviceIdentity::m_ModelIdentified);
    QTRY_VERIFY(DataCommunication::QueuedJobs().isEmpty());
}

void DataCommunicationTest::queryReplyRemovesTheJobAndWorkerIdles()
{
    const int unit = addUnit("DSP-A1", SimBehaviour::Silent);
    QVERIFY(connectUnit());
    m_sim->queueInputReport(unit, replyframes::frame('Q', 9, 4, QByteArray()));
    startWorker();
    QSignalSpy over(m_signals.get(), &WorkerSignals::over);
    QSignalSpy closed(m_signals.get(), &WorkerSignals::closed);
    QTRY_VERIFY(DataCommunication::QueuedJobs().isEmpty());
    // The reply was waiting already, so the worker may be done before the unit took the request.
    QTRY_COMPARE(m_sim->receivedReports(unit).size(), 1);

    // Idle: nothing more goes out and nothing is reported.
    QTest::qWait(300);
    QCOMPARE(m_sim->receivedReports(unit).size(), 1);
    QCOMPARE(over.count(), 0);
    QCOMPARE(closed.count(), 0);
    QVERIFY(m_worker && m_worker->isRunning());
}

void DataCommunicationTest::silentUnitTimesOutAndKeepsTheQuery()
{
    const int unit = addUnit("DSP-A1", SimBehaviour::Silent);
    QVERIFY(connectUnit());
    QElapsedTimer clock;
    clock.start();
    startWorker();
    QSignalSpy closed(m_signals.get(), &WorkerSignals::closed);
    QVERIFY(closed.wait(9000));
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited >= 4900 && waited < 8000, qPrintable(QString::number(waited)));
    QCOMPARE(DataCommunication::QueuedJobs().size(), 1);
    QCOMPARE(m_sim->receivedReports(unit).size(), 1);
    QVERIFY(!DeviceIdentity::m_ModelIdentified);
}

// A unit that answers every wait with reports that finish nothing ('R' frames) must not hold the
// exchange open beyond its limit.
void DataCommunicationTest::endlessUselessReportsEndAtTheExchangeLimit()
{
    const int unit = addUnit("DSP-A1", SimBehaviour::Silent);
    QVERIFY(connectUnit());
    QTimer feeder;
    connect(&feeder, &QTimer::timeout, this, [this, unit] {
        if (m_sim->pendingInputReports(unit) < 2)
            m_sim->queueInputReport(unit, replyframes::frame('R', 9, 4, QByteArray()));
    });
    feeder.start(50);
    QElapsedTimer clock;
    clock.start();
    startWorker();
    QSignalSpy closed(m_signals.get(), &WorkerSignals::closed);
    QVERIFY(closed.wait(9000));
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited >= 4900 && waited < 8000, qPrintable(QString::number(waited)));
    QCOMPARE(DataCommunication::QueuedJobs().size(), 1);
}

void DataCommunicationTest::stopDuringReadWaitReturnsAtOnce()
{
    const int unit = addUnit("DSP-A1", SimBehaviour::Silent);
    QVERIFY(connectUnit());
    DataCommunication *worker = startWorker();
    QSignalSpy closed(m_signals.get(), &WorkerSignals::closed);
    QSignalSpy finished(m_signals.get(), &WorkerSignals::finished);
    QTRY_COMPARE(m_sim->receivedReports(unit).size(), 1);
    QTest::qWait(100); // well inside the 5 s wait for the reply

    QElapsedTimer clock;
    clock.start();
    worker->StopWorker();
    QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(DataCommunication::QueuedJobs().isEmpty());
    QVERIFY(finished.wait(1000));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(closed.count(), 0);
}

void DataCommunicationTest::inactiveWorkerSendsNothingAndDoesNotSpin()
{
    const int unit = addUnit("DSP-B2", SimBehaviour::Normal);
    QVERIFY(connectUnit());
    startWorker();
    HID_UsbTool::m_WorkerActive = false;
    QSignalSpy over(m_signals.get(), &WorkerSignals::over);

    const double cpuBefore = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(500);
    const double cpuShare = (processCpuSeconds() - cpuBefore) / (clock.elapsed() / 1000.0);
    QCOMPARE(m_sim->receivedReports(unit).size(), 0);
    QCOMPARE(DataCommunication::QueuedJobs().size(), 1);
    // A spinning loop would take a whole core; an idle one wakes every 20 ms.
    QVERIFY2(cpuShare < 0.3, qPrintable(QString::number(cpuShare)));

    // The worker was only held back, not stuck.
    HID_UsbTool::m_WorkerActive = true;
    QVERIFY(over.wait(3000));
    QCOMPARE(m_sim->receivedReports(unit).size(), 1);
}

// Fills the node's buffer towards a stalled unit from a handle of the test's own, so that the
// worker's next write has to wait for room.
bool DataCommunicationTest::fillNode(int unit)
{
    m_fillFd = ::open(QFile::encodeName(m_sim->devicePath(unit)).constData(),
                      O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fillFd < 0)
        return false;
    // The pty moves written bytes on to the unit's end in the background, so room can appear
    // again after a refused write: full means no room for a while.
    const QByteArray block(SimUnit::kOutputReportLength, '\0');
    for (int quiet = 0; quiet < 3;) {
        if (::write(m_fillFd, block.constData(), size_t(block.size())) >= 0)
            continue;
        if (errno != EAGAIN)
            return false;
        pollfd room{m_fillFd, POLLOUT, 0};
        quiet = ::poll(&room, 1, 100) == 0 ? quiet + 1 : 0;
    }
    return true;
}

void DataCommunicationTest::writeFailureKeepsTheJob_data()
{
    // when: "before" the worker writes, or "during" a write that waits for room.
    // how: "unplug" the unit, or "close" it on the controller's side (CloseUSB, no StopWorker).
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("how");
    QTest::newRow("write refused") << "before"
                                   << "unplug";
    QTest::newRow("device closed during a write") << "during"
                                                  << "unplug";
    QTest::newRow("device flag cleared during a write") << "during"
                                                        << "close";
}

// Each failure reaches the controller as USB_Closed, and the request stays queued so that it
// goes out again on the next run.
void DataCommunicationTest::writeFailureKeepsTheJob()
{
    QFETCH(QString, when);
    QFETCH(QString, how);

    const bool during = when == QLatin1String("during");
    const int unit = addUnit("DSP-A1", during ? SimBehaviour::Stalled : SimBehaviour::Normal);
    QVERIFY(connectUnit());
    if (during)
        QVERIFY(fillNode(unit));
    else
        QVERIFY(m_sim->unplug(unit));

    startWorker();
    QSignalSpy closed(m_signals.get(), &WorkerSignals::closed);
    QSignalSpy over(m_signals.get(), &WorkerSignals::over);
    QElapsedTimer clock;
    if (during) {
        QTest::qWait(200); // well inside the 5 s the write may wait for room
        QCOMPARE(closed.count(), 0);
        clock.start();
        if (how == QLatin1String("unplug"))
            QVERIFY(m_sim->unplug(unit));
        else
            m_tool->CloseUSB();
    } else {
        clock.start();
    }
    QVERIFY(closed.wait(3000));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(DataCommunication::QueuedJobs().size(), 1);
    QCOMPARE(m_sim->receivedReports(unit).size(), 0);
    QCOMPARE(over.count(), 0);
    QVERIFY(!DeviceIdentity::m_ModelIdentified);
}

// Closing the device under a read wait (no StopWorker first) is a failed read for the controller.
void DataCommunicationTest::closeDuringReadWaitReportsClosed()
{
    const int unit = addUnit("DSP-A1", SimBehaviour::Silent);
    QVERIFY(connectUnit());
    startWorker();
    QSignalSpy closed(m_signals.get(), &WorkerSignals::closed);
    QTRY_COMPARE(m_sim->receivedReports(unit).size(), 1);
    QTest::qWait(100); // well inside the 5 s wait for the reply

    QElapsedTimer clock;
    clock.start();
    m_tool->CloseUSB();
    QVERIFY(closed.wait(3000));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(DataCommunication::QueuedJobs().size(), 1);
}

void DataCommunicationTest::stopDuringWriteWaitReturnsAtOnce()
{
    const int unit = addUnit("DSP-A1", SimBehaviour::Stalled);
    QVERIFY(connectUnit());
    QVERIFY(fillNode(unit));
    DataCommunication *worker = startWorker();
    QSignalSpy closed(m_signals.get(), &WorkerSignals::closed);
    QSignalSpy finished(m_signals.get(), &WorkerSignals::finished);
    QTest::qWait(200); // well inside the 5 s the write may wait for room

    QElapsedTimer clock;
    clock.start();
    worker->StopWorker();
    QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(finished.wait(1000));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(closed.count(), 0);
    QCOMPARE(m_sim->receivedReports(unit).size(), 0);
}

void DataCommunicationTest::unplugDuringReadWait()
{
    const int unit = addUnit("DSP-A1", SimBehaviour::Silent);
    QVERIFY(connectUnit());
    startWorker();
    QSignalSpy closed(m_signals.get(), &WorkerSignals::closed);
    QTRY_COMPARE(m_sim->receivedReports(unit).size(), 1);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_sim->unplug(unit));
    QVERIFY(closed.wait(3000));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!DeviceIdentity::m_ModelIdentified);
}

// Two matching units (and one whose version number is not the unit's): the first answers with a
// text no model names, so the controller ends the run and tries the next unit once the first
// worker is gone.
void DataCommunicationTest::secondUnitAfterFirstRunEnded()
{
    UNITSIM_REQUIRE_TESTBED();
    const int foreign = addUnit("DSP-A1", SimBehaviour::Normal, 0x0201);
    const int first = addUnit("DSP-A1", SimBehaviour::WrongVersion);
    const int second = addUnit("DSP-B2", SimBehaviour::Normal);
    QVERIFY(connectUnit());
    QCOMPARE(HID_UsbTool::m_DeviceList.size(), 2);

    startWorker();
    {
        QSignalSpy closed(m_signals.get(), &WorkerSignals::closed);
        QVERIFY(closed.wait(3000));
    }
    QVERIFY(!DeviceIdentity::m_ModelIdentified);
    endRun();

    HID_UsbTool::m_DeviceIndex = 1;
    QVERIFY(connectUnit());
    QCOMPARE(HID_UsbTool::m_DevicePath, m_sim->devicePath(second));
    startWorker();
    QSignalSpy over(m_signals.get(), &WorkerSignals::over);
    QVERIFY(over.wait(3000));
    QVERIFY(DeviceIdentity::m_ModelIdentified);
    QCOMPARE(DeviceIdentity::m_ModelIndex.load(), 1);

    QCOMPARE(m_sim->receivedReports(foreign).size(), 0);
    QCOMPARE(m_sim->receivedReports(first).size(), 1);
    QCOMPARE(m_sim->receivedReports(second).size(), 1);
}

UNITSIM_TEST_MAIN(DataCommunicationTest)
#include "tst_datacommunication.moc"
