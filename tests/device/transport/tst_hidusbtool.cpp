// HID_UsbTool against simulated units: choosing by the three numbers, the claim record in the
// "USB" settings, the device index retry, closing while a worker still holds the link, and the
// hot-plug monitor it starts for the main window.
#include "common/appglobals.h"
#include "device/hidusbtool.h"
#include "platform/hidhotplugmonitor.h"
#include "tests/support/unitsimtestmain.h"
#include "tools/unitsim/unitsimulator.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <future>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using platform::HidIoStatus;

namespace {

SimUnitConfig unitWith(quint16 version, const char *text = "KV-A8-V1.00")
{
    SimUnitConfig config;
    config.versionNumber = version;
    config.versionText = text;
    return config;
}

std::unique_ptr<QSettings> usbSettings()
{
    return std::make_unique<QSettings>(AppGlobals::productName(), AppGlobals::usbSettingsGroup());
}

QString claimedPath()
{
    return usbSettings()->value(QStringLiteral("Path")).toString();
}

void claim(const QString &path)
{
    usbSettings()->setValue(QStringLiteral("Path"), path);
}

// Whether another handle could open the node right now, i.e. HID_UsbTool has really let go.
bool nodeIsFree(const QString &path)
{
    return platform::openHidDevice(path).error == platform::HidOpenError::None;
}

} // namespace

class TestHidUsbTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void findListsOnlyUnitsWithAllThreeNumbers_data();
    void findListsOnlyUnitsWithAllThreeNumbers();
    void findingNothingLeavesOnlyNameAndClearsOpenFlag();
    void connectOpensTheUnitAndClaimsItsPath();
    void deviceIndexChoosesTheUnit_data();
    void deviceIndexChoosesTheUnit();
    void claimedPathOfOnlyUnitBlocksConnectUntilRemoved();
    void unitHeldElsewhereIsPassedOver();
    void findWhileOpenClosesTheHandleButKeepsPath();
    void closeWithNothingOpenStillClearsFlagsAndPath();
    void closeCancelsTheWorkersWaitAndReleasesWhenItLetsGo();
    void cancelledWorkerNeverReadsAFileOpenedAfterTheClose();
    void registerHidNotifyDeliversArrivalAndRemoval();

private:
    std::unique_ptr<UnitSimulator> m_sim;
    std::unique_ptr<HID_UsbTool> m_tool;
};

void TestHidUsbTool::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestHidUsbTool::init()
{
    QVERIFY(UnitSimulator::preloadActive());
    m_sim = std::make_unique<UnitSimulator>();
    QVERIFY(m_sim->isValid());
    m_tool = std::make_unique<HID_UsbTool>();
    usbSettings()->clear();
    HID_UsbTool::m_DeviceIndex = 0;
    HID_UsbTool::m_DevicePath.clear();
    HID_UsbTool::m_DeviceList.clear();
}

void TestHidUsbTool::cleanup()
{
    m_tool->CloseUSB();
    m_tool.reset();
    QVERIFY(!HID_UsbTool::IsPreviousLinkHeld());
    m_sim.reset();
}

void TestHidUsbTool::findListsOnlyUnitsWithAllThreeNumbers_data()
{
    QTest::addColumn<QList<quint16>>("vendors");
    QTest::addColumn<QList<quint16>>("products");
    QTest::addColumn<QList<quint16>>("versions");
    QTest::addColumn<QList<int>>("expected"); // unit numbers, in list order

    QTest::newRow("matching unit") << QList<quint16>{0x0483} << QList<quint16>{0x5750}
                                   << QList<quint16>{0x0200} << QList<int>{0};
    QTest::newRow("version 0x0201 not listed")
        << QList<quint16>{0x0483, 0x0483} << QList<quint16>{0x5750, 0x5750}
        << QList<quint16>{0x0201, 0x0200} << QList<int>{1};
    QTest::newRow("other vendor or product")
        << QList<quint16>{0x0484, 0x0483} << QList<quint16>{0x5750, 0x5751}
        << QList<quint16>{0x0200, 0x0200} << QList<int>{};
    QTest::newRow("two units in order")
        << QList<quint16>{0x0483, 0x0483, 0x0483} << QList<quint16>{0x5750, 0x5750, 0x5750}
        << QList<quint16>{0x0200, 0x0100, 0x0200} << QList<int>{0, 2};
}

void TestHidUsbTool::findListsOnlyUnitsWithAllThreeNumbers()
{
    QFETCH(QList<quint16>, vendors);
    QFETCH(QList<quint16>, products);
    QFETCH(QList<quint16>, versions);
    QFETCH(QList<int>, expected);
    for (int i = 0; i < vendors.size(); ++i) {
        SimUnitConfig config = unitWith(versions.at(i));
        config.vendorId = vendors.at(i);
        config.productId = products.at(i);
        m_sim->addUnit(config);
    }
    QStringList expectedPaths;
    for (int unit : expected)
        expectedPaths << m_sim->devicePath(unit);

    QCOMPARE(m_tool->FindUSBDevice(), !expected.isEmpty());
    QCOMPARE(HID_UsbTool::m_DeviceList, expectedPaths);
}

void TestHidUsbTool::findingNothingLeavesOnlyNameAndClearsOpenFlag()
{
    m_sim->addUnit(unitWith(0x0201)); // present, but not ours
    {
        const std::unique_ptr<QSettings> settings = usbSettings();
        settings->setValue(QStringLiteral("Path"), QStringLiteral("/dev/hidraw7"));
        settings->setValue(QStringLiteral("Other"), 5);
    }
    HID_UsbTool::m_DeviceOpen = true;
    HID_UsbTool::m_DeviceList = QStringList{QStringLiteral("stale")};

    QVERIFY(!m_tool->FindUSBDevice());
    QVERIFY(HID_UsbTool::m_DeviceList.isEmpty());
    QVERIFY(!HID_UsbTool::m_DeviceOpen);
    const std::unique_ptr<QSettings> settings = usbSettings();
    QCOMPARE(settings->allKeys(), QStringList{QStringLiteral("Name")});
    QCOMPARE(settings->value(QStringLiteral("Name")).toString(), QStringLiteral("Quillomat"));

    QVERIFY(!m_tool->ConnectUSB());
    QVERIFY(HID_UsbTool::m_DevicePath.isEmpty());
    QVERIFY(!HID_UsbTool::m_Handle);
}

void TestHidUsbTool::connectOpensTheUnitAndClaimsItsPath()
{
    m_sim->addUnit(unitWith(0x0200));
    QVERIFY(m_tool->ConnectUSB());
    QVERIFY(HID_UsbTool::m_DeviceOpen);
    QVERIFY(HID_UsbTool::m_Handle);
    QCOMPARE(HID_UsbTool::m_DevicePath, m_sim->devicePath(0));
    QCOMPARE(HID_UsbTool::m_Handle->path(), m_sim->devicePath(0));
    QCOMPARE(claimedPath(), m_sim->devicePath(0));
    QVERIFY(!nodeIsFree(m_sim->devicePath(0))); // held exclusively

    // The worker's view of the link: a report written through it reaches the unit.
    std::shared_ptr<platform::HidLink> link = HID_UsbTool::currentLink();
    QCOMPARE(link, HID_UsbTool::m_Handle);
    link->m_OutReport.fill(0);
    link->m_OutReport[1] = 0x42;
    QCOMPARE(link->writeOutReport(1000), HidIoStatus::Done);
    QTRY_COMPARE(m_sim->receivedReports(0).size(), 1);
    QCOMPARE(m_sim->receivedReports(0).first().at(1), '\x42');
}

void TestHidUsbTool::deviceIndexChoosesTheUnit_data()
{
    QTest::addColumn<int>("deviceIndex");
    QTest::addColumn<int>("openedUnit");
    QTest::newRow("index 0: first listed") << 0 << 0;
    QTest::newRow("index 1: reopened on the second") << 1 << 1;
    QTest::newRow("index past the list: first free path") << 2 << 0;
}

void TestHidUsbTool::deviceIndexChoosesTheUnit()
{
    QFETCH(int, deviceIndex);
    QFETCH(int, openedUnit);
    m_sim->addUnit(unitWith(0x0200));
    m_sim->addUnit(unitWith(0x0200, "KV-B4-V2.00"));
    HID_UsbTool::m_DeviceIndex = deviceIndex;

    QVERIFY(m_tool->ConnectUSB());
    QCOMPARE(HID_UsbTool::m_DevicePath, m_sim->devicePath(openedUnit));
    QCOMPARE(HID_UsbTool::m_Handle->path(), m_sim->devicePath(openedUnit));
    QCOMPARE(claimedPath(), m_sim->devicePath(openedUnit));
    // The unit opened first on the way is closed again: only one link at a time.
    QVERIFY(nodeIsFree(m_sim->devicePath(1 - openedUnit)));
    QVERIFY(!HID_UsbTool::IsPreviousLinkHeld());
}

void TestHidUsbTool::claimedPathOfOnlyUnitBlocksConnectUntilRemoved()
{
    m_sim->addUnit(unitWith(0x0200));
    claim(m_sim->devicePath(0));

    QVERIFY(!m_tool->SelectFreeDevice());
    QVERIFY(!m_tool->IsPathFree(m_sim->devicePath(0)));
    QVERIFY(m_tool->IsPathFree(QStringLiteral("/dev/hidraw9")));
    QVERIFY(!m_tool->ConnectUSB());
    QVERIFY(HID_UsbTool::m_DevicePath.isEmpty());
    QVERIFY(!HID_UsbTool::m_Handle);
    QVERIFY(nodeIsFree(m_sim->devicePath(0)));

    m_tool->RemoveDevicePath();
    QVERIFY(m_tool->ConnectUSB());
    QCOMPARE(HID_UsbTool::m_DevicePath, m_sim->devicePath(0));
}

void TestHidUsbTool::unitHeldElsewhereIsPassedOver()
{
    m_sim->addUnit(unitWith(0x0200));
    m_sim->addUnit(unitWith(0x0200));
    // Another program holds the first unit exclusively.
    platform::HidOpenResult other = platform::openHidDevice(m_sim->devicePath(0));
    QVERIFY(other.device);

    QVERIFY(m_tool->ConnectUSB());
    QCOMPARE(HID_UsbTool::m_DevicePath, m_sim->devicePath(1));
    QCOMPARE(claimedPath(), m_sim->devicePath(1));
}

void TestHidUsbTool::findWhileOpenClosesTheHandleButKeepsPath()
{
    m_sim->addUnit(unitWith(0x0200));
    QVERIFY(m_tool->ConnectUSB());
    QVERIFY(!nodeIsFree(m_sim->devicePath(0)));

    QVERIFY(m_tool->FindUSBDevice());
    QVERIFY(!HID_UsbTool::m_Handle);
    QCOMPARE(HID_UsbTool::m_DevicePath, m_sim->devicePath(0));
    QVERIFY(HID_UsbTool::m_DeviceOpen); // only finding nothing clears it
    QVERIFY(nodeIsFree(m_sim->devicePath(0)));
}

void TestHidUsbTool::closeWithNothingOpenStillClearsFlagsAndPath()
{
    claim(QStringLiteral("/dev/hidraw3"));
    HID_UsbTool::m_DeviceOpen = true;
    HID_UsbTool::m_WorkerActive = true;

    QVERIFY(m_tool->CloseUSB());
    QVERIFY(!HID_UsbTool::m_DeviceOpen);
    QVERIFY(!HID_UsbTool::m_WorkerActive);
    QVERIFY(!usbSettings()->contains(QStringLiteral("Path")));
}

void TestHidUsbTool::closeCancelsTheWorkersWaitAndReleasesWhenItLetsGo()
{
    m_sim->addUnit(unitWith(0x0200));
    m_sim->setBehaviour(0, SimBehaviour::Silent);
    QVERIFY(m_tool->ConnectUSB());
    HID_UsbTool::m_WorkerActive = true;

    // What a worker does: take its reference on the GUI thread, then wait on its own thread.
    std::shared_ptr<platform::HidLink> workerLink = HID_UsbTool::currentLink();
    std::promise<void> release;
    auto worker =
        std::async(std::launch::async, [&workerLink, gate = release.get_future()]() mutable {
            const HidIoStatus status = workerLink->readInReport(20000);
            gate.wait(); // still "inside the run" until told to finish
            workerLink.reset();
            return status;
        });
    QTest::qWait(100);
    QVERIFY(m_tool->CloseUSB());
    QVERIFY(!HID_UsbTool::m_Handle);
    QVERIFY(!HID_UsbTool::m_DeviceOpen);
    QVERIFY(!HID_UsbTool::m_WorkerActive);
    QVERIFY(claimedPath().isEmpty());

    // The wait ends at once, but the descriptor stays open while the worker holds the link:
    // no other open (and no reuse of its number) can happen under it.
    QTRY_VERIFY_WITH_TIMEOUT(HID_UsbTool::IsPreviousLinkHeld(), 100);
    QVERIFY(!nodeIsFree(m_sim->devicePath(0)));
    QCOMPARE(worker.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    release.set_value();
    QCOMPARE(worker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    QCOMPARE(worker.get(), HidIoStatus::Cancelled);
    QVERIFY(!HID_UsbTool::IsPreviousLinkHeld());
    QVERIFY(nodeIsFree(m_sim->devicePath(0)));
    QVERIFY(m_tool->ConnectUSB()); // a new run can open the unit again
}

// The link-lifetime promise seen from the other side: a file opened right after the close gets
// the lowest free descriptor number, which is the old link's if that was already closed. A worker
// that keeps waiting (as it does between a request and its reply) must then neither read that
// file's data nor close the file when it lets go of the link at last.
void TestHidUsbTool::cancelledWorkerNeverReadsAFileOpenedAfterTheClose()
{
    m_sim->addUnit(unitWith(0x0200));
    m_sim->setBehaviour(0, SimBehaviour::Silent);
    QVERIFY(m_tool->ConnectUSB());
    HID_UsbTool::m_WorkerActive = true;

    std::shared_ptr<platform::HidLink> workerLink = HID_UsbTool::currentLink();
    std::atomic<int> waits{0};
    std::promise<void> release;
    struct Outcome
    {
        HidIoStatus status;
        platform::HidReport report;
    };
    auto worker = std::async(std::launch::async,
                             [&workerLink, &waits, gate = release.get_future()]() mutable {
                                 // Short waits in a row: each new wait is a chance to poll and read
                                 // a reused number.
                                 HidIoStatus status = HidIoStatus::TimedOut;
                                 while (status == HidIoStatus::TimedOut) {
                                     status = workerLink->readInReport(20);
                                     ++waits;
                                 }
                                 const Outcome outcome{status, workerLink->m_InReport};
                                 gate.wait();
                                 workerLink.reset(); // the last holder: the device is closed here
                                 return outcome;
                             });
    QTRY_VERIFY_WITH_TIMEOUT(waits.load() >= 2, 60000);
    QVERIFY(m_tool->CloseUSB());

    // The newcomer: a pipe holding one report's worth of data of its own.
    int decoy[2] = {-1, -1};
    QVERIFY(::pipe2(decoy, O_CLOEXEC | O_NONBLOCK) == 0);
    const QByteArray decoyData(platform::kHidReportLength - 1, '\x5a');
    QCOMPARE(::write(decoy[1], decoyData.constData(), size_t(decoyData.size())),
             ssize_t(decoyData.size()));

    QCOMPARE(worker.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    release.set_value();
    QCOMPARE(worker.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const Outcome outcome = worker.get();
    QVERIFY2(outcome.report == platform::HidReport{}, "the old worker read the new file's data");
    QCOMPARE(outcome.status, HidIoStatus::Cancelled);

    // The pipe is untouched: still open, its data still there.
    QVERIFY2(::fcntl(decoy[0], F_GETFD) != -1, "a file opened after the close was closed");
    QByteArray left(decoyData.size() + 1, '\0');
    const ssize_t got = ::read(decoy[0], left.data(), size_t(left.size()));
    QCOMPARE(got, ssize_t(decoyData.size()));
    left.truncate(int(got));
    QCOMPARE(left, decoyData);
    ::close(decoy[0]);
    ::close(decoy[1]);
    QVERIFY(!HID_UsbTool::IsPreviousLinkHeld());
}

void TestHidUsbTool::registerHidNotifyDeliversArrivalAndRemoval()
{
    platform::HidHotplugMonitor *monitor = m_tool->hotplugMonitor();
    QVERIFY(monitor);
    QSignalSpy arrived(monitor, &platform::HidHotplugMonitor::interfaceArrived);
    QSignalSpy removed(monitor, &platform::HidHotplugMonitor::interfaceRemoved);
    m_tool->RegisterHIDNotify();
    QVERIFY(monitor->isRunning());

    const int unit = m_sim->addUnit(unitWith(0x0200));
    QTRY_COMPARE(arrived.size(), 1);
    QCOMPARE(arrived.first().first().toString(), m_sim->devicePath(unit));
    QVERIFY(m_sim->unplug(unit));
    QTRY_COMPARE(removed.size(), 1);
    QCOMPARE(removed.first().first().toString(), m_sim->devicePath(unit));
}

UNITSIM_TEST_MAIN(TestHidUsbTool)

#include "tst_hidusbtool.moc"
