// The Linux HID back end against simulated units: enumeration, exclusive open, report I/O with
// time limits, cancel from another thread, unplugging, permission-denied nodes and hot-plug.
#include "platform/hidhotplugmonitor.h"
#include "platform/hidtransport.h"
#include "tests/support/unitsimtestmain.h"
#include "tools/unitsim/simframe.h"
#include "tools/unitsim/unitsimulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <future>
#include <memory>

#include <unistd.h>

using platform::HidIoStatus;
using platform::HidOpenError;
using platform::HidReport;

// Registers the type so that QList<SimUnitConfig> can be used as a QTest data column.
Q_DECLARE_METATYPE(QList<SimUnitConfig>)

namespace {

// The version text defaults to the one the simulated unit answers with in the round-trip tests.
SimUnitConfig unitWith(quint16 vendor, quint16 product, quint16 version,
                       const char *text = "KV-A8-V1.00")
{
    SimUnitConfig config;
    config.vendorId = vendor;
    config.productId = product;
    config.versionNumber = version;
    config.versionText = text;
    return config;
}

// Uses the same vendor and product numbers as kUnitIds, so these units are the ones the permission
// hint is about.
SimUnitConfig standardUnit(const char *text = "KV-A8-V1.00")
{
    return unitWith(0x0483, 0x5750, 0x0200, text);
}

// The report starts zeroed, so byte 0 stays 0 as the report ID and every byte after the frame is
// zero padding.
HidReport outputReport(const QByteArray &frame)
{
    HidReport report{};
    std::copy(frame.begin(), frame.end(), report.begin() + 1);
    return report;
}

// Drops the report ID byte, leaving the 64 data bytes that the simulator's queue and reply frames
// are compared with.
QByteArray dataBytes(const HidReport &report)
{
    return QByteArray(reinterpret_cast<const char *>(report.data()) + 1,
                      platform::kHidReportLength - 1);
}

// Appends zero bytes up to size. Callers pass 64, the data length of one report.
QByteArray padded(const QByteArray &bytes, int size)
{
    return bytes + QByteArray(size - bytes.size(), '\0');
}

// The unit's numbers, for which a node the user may not open is worth a hint.
const QVector<platform::HidUsbId> kUnitIds = {{0x0483, 0x5750}};

// Collects the warnings and debug lines of this process while it lives.
class MessageLog
{
public:
    // Installs the collector and clears earlier text, so each log holds only messages from its own
    // lifetime. record() does not pass messages on, so while a log exists they are kept out of the
    // normal output. The destructor puts the previous handler back.
    MessageLog() : m_previous(qInstallMessageHandler(&MessageLog::record)) { text().clear(); }
    ~MessageLog() { qInstallMessageHandler(m_previous); }
    static QString &text()
    {
        // The text lives in a function-local static because a message handler is a plain function
        // pointer with no object to write into.
        static QString collected;
        return collected;
    }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        text() += message + QLatin1Char('\n');
    }
    QtMessageHandler m_previous;
};

// Child mode for the permission test when the suite runs as root (root opens any node): drop to
// "nobody" and report what that user can list and open.
int listAsUnprivilegedUser()
{
    // The group is set before the user, because after setuid() drops root the process may no
    // longer change its group. Exit code 3 reports that dropping privileges failed, and the parent
    // accepts only exit code 0.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        return 3;
    QTextStream out(stdout);
    // Prints the same lines in the same order as the in-process branch of
    // permissionDeniedNodeIsSkipped, so a single expected string fits both paths.
    for (const platform::HidInterfaceInfo &info : platform::enumerateHidInterfaces(kUnitIds))
        out << "listed " << info.path << '\n';
    for (const char *node : {"/dev/hidraw0", "/dev/hidraw1"}) {
        const platform::HidOpenResult opened = platform::openHidDevice(QLatin1String(node));
        out << "open " << node << ' ' << int(opened.error) << '\n';
    }
    return 0;
}

} // namespace

class TestHidTransport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enumerationListsUnitsWithTheirNumbersInOrder_data();
    void enumerationListsUnitsWithTheirNumbersInOrder();
    void unpluggedUnitIsNotListed();
    void secondOpenOfAnOpenUnitIsRefused();
    void openOfMissingNodeFails();
    void reportRoundTrip();
    void reportBoundariesAreKept();
    void readTimesOutOnSilentUnitAndStaysUsable();
    void cancelFromAnotherThreadWakesPendingReadAtOnce();
    void cancelledDeviceRefusesFurtherIo();
    void unplugDuringReadWaitEndsItWithError();
    void discardDropsInputThatArrivedBeforeIt();
    void permissionDeniedNodeIsSkipped();
    void hotplugReportsArrivalAndRemovalWithPath();

private:
    std::unique_ptr<UnitSimulator> m_sim;
};

// Every test needs the simulator. A fresh one per test, destroyed in cleanup(), keeps units, nodes
// and behaviours from carrying over.
void TestHidTransport::init()
{
    QVERIFY(UnitSimulator::reachable());
    m_sim = std::make_unique<UnitSimulator>();
    QVERIFY(m_sim->isValid());
}

void TestHidTransport::cleanup()
{
    m_sim.reset();
}

void TestHidTransport::enumerationListsUnitsWithTheirNumbersInOrder_data()
{
    QTest::addColumn<QList<SimUnitConfig>>("units");
    QTest::newRow("one unit") << QList<SimUnitConfig>{standardUnit()};
    QTest::newRow("two units") << QList<SimUnitConfig>{standardUnit(), standardUnit("KV-B4-V2.00")};
    // The back end lists every HID interface; choosing by the numbers is HID_UsbTool's job.
    QTest::newRow("other numbers")
        << QList<SimUnitConfig>{unitWith(0x0483, 0x5750, 0x0201), unitWith(0x1234, 0x5750, 0x0200),
                                unitWith(0x0483, 0xABCD, 0x0200)};
}

void TestHidTransport::enumerationListsUnitsWithTheirNumbersInOrder()
{
    UNITSIM_REQUIRE_TESTBED();
    QFETCH(QList<SimUnitConfig>, units);
    for (const SimUnitConfig &unit : units)
        m_sim->addUnit(unit);

    // Called without a filter, so every simulated interface must appear, including those with
    // other numbers.
    const QVector<platform::HidInterfaceInfo> listed = platform::enumerateHidInterfaces();
    QCOMPARE(listed.size(), units.size());
    // The listing order must match the order in which the units were added, and each unit's
    // numbers must come through unchanged.
    for (int i = 0; i < units.size(); ++i) {
        QCOMPARE(listed.at(i).path, m_sim->devicePath(i));
        QCOMPARE(listed.at(i).vendorId, units.at(i).vendorId);
        QCOMPARE(listed.at(i).productId, units.at(i).productId);
        QCOMPARE(listed.at(i).versionNumber, units.at(i).versionNumber);
    }
}

void TestHidTransport::unpluggedUnitIsNotListed()
{
    UNITSIM_REQUIRE_TESTBED();
    m_sim->addUnit(standardUnit());
    m_sim->addUnit(standardUnit());
    // After unit 0 is unplugged, only unit 1 is listed. After it is plugged back in, it is listed
    // first again, so order follows the units and not the time of plugging.
    QVERIFY(m_sim->unplug(0));
    QVector<platform::HidInterfaceInfo> listed = platform::enumerateHidInterfaces();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().path, m_sim->devicePath(1));

    QVERIFY(m_sim->plug(0));
    listed = platform::enumerateHidInterfaces();
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed.first().path, m_sim->devicePath(0));
}

void TestHidTransport::secondOpenOfAnOpenUnitIsRefused()
{
    m_sim->addUnit(standardUnit());
    platform::HidOpenResult first = platform::openHidDevice(m_sim->devicePath(0));
    QCOMPARE(first.error, HidOpenError::None);
    QVERIFY(first.device);
    QCOMPARE(first.device->path(), m_sim->devicePath(0));

    // A second open of a node that is already open reports Busy and hands back no device, so the
    // first handle has exclusive use.
    const platform::HidOpenResult second = platform::openHidDevice(m_sim->devicePath(0));
    QCOMPARE(second.error, HidOpenError::Busy);
    QVERIFY(!second.device);

    // Released with the first handle: the lock must not outlive it.
    first.device.reset();
    const platform::HidOpenResult third = platform::openHidDevice(m_sim->devicePath(0));
    QCOMPARE(third.error, HidOpenError::None);
}

void TestHidTransport::openOfMissingNodeFails()
{
    m_sim->addUnit(standardUnit(), false);
    const platform::HidOpenResult opened = platform::openHidDevice(m_sim->devicePath(0));
    // Opening this path is expected to fail with NotFound, with no device handed back.
    QCOMPARE(opened.error, HidOpenError::NotFound);
    QVERIFY(!opened.device);
}

void TestHidTransport::reportRoundTrip()
{
    m_sim->addUnit(standardUnit("KV-A8-V1.00"));
    platform::HidOpenResult opened = platform::openHidDevice(m_sim->devicePath(0));
    QVERIFY(opened.device);

    const QByteArray query = SimFrame::identificationQuery();
    QCOMPARE(opened.device->writeReport(outputReport(query), 1000), HidIoStatus::Done);

    // All 65 bytes reach the unit, report ID first.
    QTRY_COMPARE(m_sim->receivedReports(0).size(), 1);
    // The unit receives all 65 bytes: report ID 0, then the query padded with zeros to 64 bytes.
    QCOMPARE(m_sim->receivedReports(0).first(), QByteArray(1, '\0') + padded(query, 64));

    HidReport reply;
    // Filling with 0xCC first shows that the read writes byte 0 (the report ID) as well as the
    // data bytes.
    reply.fill(0xCC);
    QCOMPARE(opened.device->readReport(reply, 2000), HidIoStatus::Done);
    QCOMPARE(reply[0], 0);
    QCOMPARE(dataBytes(reply), padded(SimFrame::versionReply("KV-A8-V1.00"), 64));
}

void TestHidTransport::reportBoundariesAreKept()
{
    m_sim->addUnit(standardUnit());
    platform::HidOpenResult opened = platform::openHidDevice(m_sim->devicePath(0));
    QVERIFY(opened.device);
    // Two reports are queued back to back. Each read must return exactly one, neither merging the
    // second into the first nor splitting either.
    const QByteArray first(64, '\x11');
    const QByteArray second = QByteArray(10, '\x22') + QByteArray(54, '\0');
    m_sim->queueInputReport(0, first);
    m_sim->queueInputReport(0, second);

    HidReport report{};
    QCOMPARE(opened.device->readReport(report, 2000), HidIoStatus::Done);
    QCOMPARE(dataBytes(report), first);
    QCOMPARE(opened.device->readReport(report, 2000), HidIoStatus::Done);
    QCOMPARE(dataBytes(report), second);
}

void TestHidTransport::readTimesOutOnSilentUnitAndStaysUsable()
{
    m_sim->addUnit(standardUnit("KV-A8-V1.00"));
    m_sim->setBehaviour(0, SimBehaviour::Silent);
    platform::HidOpenResult opened = platform::openHidDevice(m_sim->devicePath(0));
    QVERIFY(opened.device);
    QCOMPARE(opened.device->writeReport(outputReport(SimFrame::identificationQuery()), 1000),
             HidIoStatus::Done);

    HidReport report;
    report.fill(0xCC);
    QElapsedTimer timer;
    timer.start();
    // The unit is silent, so the read has to wait out its 300 ms. The 290 ms bound allows for
    // timer granularity. Byte 1 keeps its 0xCC, which shows that a time-out writes nothing into
    // the report.
    QCOMPARE(opened.device->readReport(report, 300), HidIoStatus::TimedOut);
    QVERIFY2(timer.elapsed() >= 290, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(report[1], 0xCC); // untouched on a time-out

    // Once the unit answers again, the same handle works without being reopened.
    m_sim->setBehaviour(0, SimBehaviour::Normal);
    QCOMPARE(opened.device->writeReport(outputReport(SimFrame::identificationQuery()), 1000),
             HidIoStatus::Done);
    QCOMPARE(opened.device->readReport(report, 2000), HidIoStatus::Done);
    QCOMPARE(dataBytes(report), padded(SimFrame::versionReply("KV-A8-V1.00"), 64));
}

void TestHidTransport::cancelFromAnotherThreadWakesPendingReadAtOnce()
{
    m_sim->addUnit(standardUnit());
    m_sim->setBehaviour(0, SimBehaviour::Silent);
    platform::HidOpenResult opened = platform::openHidDevice(m_sim->devicePath(0));
    QVERIFY(opened.device);
    platform::HidDevice *device = opened.device.get();

    QElapsedTimer timer;
    timer.start();
    HidReport report{};
    // The promise confirms that the thread has started, and the 100 ms wait lets it block in the
    // read. The check before cancelPendingIo shows the read is still pending, so the Cancelled
    // result comes from the cancel. It cannot come from the 20-second time-out, since the read
    // must end within 5 seconds.
    std::promise<void> started;
    auto reader = std::async(std::launch::async, [&] {
        started.set_value();
        return device->readReport(report, 20000);
    });
    started.get_future().wait();
    QTest::qWait(100); // let the reader get into its wait
    QCOMPARE(reader.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    device->cancelPendingIo();
    QCOMPARE(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    QCOMPARE(reader.get(), HidIoStatus::Cancelled);
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

void TestHidTransport::cancelledDeviceRefusesFurtherIo()
{
    m_sim->addUnit(standardUnit());
    platform::HidOpenResult opened = platform::openHidDevice(m_sim->devicePath(0));
    QVERIFY(opened.device);
    m_sim->queueInputReport(0, QByteArray(64, '\x55'));
    // Waits until the simulator has handed the report to the node. Input is then available, yet a
    // cancelled device must still answer Cancelled instead of returning it.
    QTRY_COMPARE(m_sim->pendingInputReports(0), 0);

    opened.device->cancelPendingIo();
    opened.device->cancelPendingIo(); // twice is harmless
    QVERIFY(opened.device->isCancelled());
    HidReport report{};
    QCOMPARE(opened.device->readReport(report, 1000), HidIoStatus::Cancelled);
    QCOMPARE(opened.device->writeReport(outputReport(SimFrame::identificationQuery()), 1000),
             HidIoStatus::Cancelled);
    // A write refused after cancel never reaches the unit.
    QCOMPARE(m_sim->receivedReports(0).size(), 0);
}

void TestHidTransport::unplugDuringReadWaitEndsItWithError()
{
    m_sim->addUnit(standardUnit());
    m_sim->setBehaviour(0, SimBehaviour::Silent);
    platform::HidOpenResult opened = platform::openHidDevice(m_sim->devicePath(0));
    QVERIFY(opened.device);
    platform::HidDevice *device = opened.device.get();

    HidReport report{};
    // The lambda uses report and device by reference. Both outlive it, because reader.get() is
    // called before the test returns.
    auto reader = std::async(std::launch::async, [&] { return device->readReport(report, 20000); });
    QTest::qWait(100);
    QVERIFY(m_sim->unplug(0));
    QCOMPARE(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    QCOMPARE(reader.get(), HidIoStatus::Error);
    // And it stays failed: nothing more comes from a removed unit.
    QCOMPARE(device->readReport(report, 200), HidIoStatus::Error);
}

void TestHidTransport::discardDropsInputThatArrivedBeforeIt()
{
    m_sim->addUnit(standardUnit());
    platform::HidOpenResult opened = platform::openHidDevice(m_sim->devicePath(0));
    QVERIFY(opened.device);
    m_sim->queueInputReport(0, QByteArray(64, '\x77'));
    QTRY_COMPARE(m_sim->pendingInputReports(0), 0); // the report is waiting in the node

    // The report that already reached the node is dropped, so the next read finds nothing and
    // times out after 200 ms.
    opened.device->discardPendingInput();
    HidReport report{};
    QCOMPARE(opened.device->readReport(report, 200), HidIoStatus::TimedOut);

    // Input that arrives afterwards is read as usual.
    m_sim->queueInputReport(0, QByteArray(64, '\x78'));
    QCOMPARE(opened.device->readReport(report, 2000), HidIoStatus::Done);
    QCOMPARE(dataBytes(report), QByteArray(64, '\x78'));
}

// A node the user may not open is left out. Only the unit's own node gets the hint about the udev
// rule: other devices' nodes (a keyboard's is root-only on any desktop) must not bury it.
void TestHidTransport::permissionDeniedNodeIsSkipped()
{
    UNITSIM_REQUIRE_TESTBED();
    m_sim->addUnit(standardUnit());
    m_sim->addUnit(standardUnit());
    m_sim->addUnit(unitWith(0x046d, 0xc31c, 0x6400)); // a keyboard
    // Units 0 and 2 get inaccessible nodes and unit 1 an accessible one. Only unit 0 has the
    // unit's numbers, so it alone should produce the hint.
    QVERIFY(m_sim->setNodeAccessible(0, false));
    QVERIFY(m_sim->setNodeAccessible(1, true));
    QVERIFY(m_sim->setNodeAccessible(2, false));

    QString output;
    QString debug;
    // Root can open any node, so the check runs in a child process that drops to an unprivileged
    // user. A normal user runs the same steps in this process.
    if (geteuid() == 0) {
        // The child, as "nobody", must be able to walk the testbed to reach the nodes at all, and
        // to reach the preload's ioctl sockets, which it connects to when it opens a node.
        QVERIFY(QFile::setPermissions(m_sim->rootDir(), QFile::permissions(m_sim->rootDir()) |
                                                            QFile::ReadOther | QFile::ExeOther |
                                                            QFile::ReadGroup | QFile::ExeGroup));
        const QDir ioctlDir(m_sim->rootDir() + QStringLiteral("/ioctl"));
        // Makes each socket readable and writable for owner, user, group and others, using the
        // QFileDevice flag values, so the unprivileged child can connect to it.
        for (const QString &name : ioctlDir.entryList(QDir::System | QDir::Files))
            QVERIFY(
                QFile::setPermissions(ioctlDir.filePath(name), QFileDevice::Permissions(0x6666)));
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        // The child is this same binary. main() sees the flag before starting any tests and runs
        // only listAsUnprivilegedUser().
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--list-as-unprivileged-user")});
        QVERIFY(child.waitForFinished(20000));
        output = QString::fromLocal8Bit(child.readAllStandardOutput());
        debug = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(child.exitCode() == 0, qPrintable(debug));
    } else {
        // MessageLog catches the back end's debug and warning lines in this process, which the
        // child path reads from standard error instead.
        MessageLog log;
        QTextStream out(&output);
        for (const platform::HidInterfaceInfo &info : platform::enumerateHidInterfaces(kUnitIds))
            out << "listed " << info.path << '\n';
        for (const char *node : {"/dev/hidraw0", "/dev/hidraw1"}) {
            const platform::HidOpenResult opened = platform::openHidDevice(QLatin1String(node));
            out << "open " << node << ' ' << int(opened.error) << '\n';
        }
        // QTextStream buffers its writes, so it is flushed before output is compared.
        out.flush();
        debug = MessageLog::text();
    }
    // Only the accessible node is listed. Opening hidraw0 reports PermissionDenied and opening
    // hidraw1 succeeds, with both errors compared as the enum's int values.
    QCOMPARE(output,
             QStringLiteral("listed /dev/hidraw1\nopen /dev/hidraw0 %1\nopen /dev/hidraw1 %2\n")
                 .arg(int(HidOpenError::PermissionDenied))
                 .arg(int(HidOpenError::None)));
    // The unit's skipped node is named with its cause and fix; the keyboard's is not mentioned.
    QVERIFY2(
        debug.contains(QRegularExpression(QStringLiteral("skipping.*/dev/hidraw0.*udev rule"))),
        qPrintable(debug));
    // The keyboard's node is also denied but has other numbers, so it must produce no message at
    // all.
    QVERIFY2(!debug.contains(QLatin1String("/dev/hidraw2")), qPrintable(debug));
}

void TestHidTransport::hotplugReportsArrivalAndRemovalWithPath()
{
    UNITSIM_REQUIRE_TESTBED();
    platform::HidHotplugMonitor monitor;
    QVERIFY(monitor.start());
    // A second start() returns true and leaves the running monitor as it is.
    QVERIFY(monitor.start()); // a second start changes nothing
    QVERIFY(monitor.isRunning());
    QSignalSpy arrived(&monitor, &platform::HidHotplugMonitor::interfaceArrived);
    QSignalSpy removed(&monitor, &platform::HidHotplugMonitor::interfaceRemoved);

    m_sim->addUnit(standardUnit());
    m_sim->addUnit(standardUnit());
    // Arrivals are reported in plugging order, each carrying the node path.
    QTRY_COMPARE(arrived.size(), 2);
    QCOMPARE(arrived.at(0).at(0).toString(), m_sim->devicePath(0));
    QCOMPARE(arrived.at(1).at(0).toString(), m_sim->devicePath(1));

    QVERIFY(m_sim->unplug(1));
    QTRY_COMPARE(removed.size(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), m_sim->devicePath(1));

    // Plugging a unit back in reports a new arrival with the same path. The removal count stays at
    // 1, so replugging is not reported as a removal.
    QVERIFY(m_sim->plug(1));
    QTRY_COMPARE(arrived.size(), 3);
    QCOMPARE(arrived.at(2).at(0).toString(), m_sim->devicePath(1));
    QCOMPARE(removed.size(), 1);
}

int main(int argc, char **argv)
{
    // If ensurePreloaded() returns false, the program exits with 1 before any test runs.
    if (!PreloadRelauncher::ensurePreloaded(argc, argv))
        return 1;
    // Checked after the preload step, so the unprivileged child also runs with the preload, whose
    // ioctl sockets it connects to when opening a node.
    if (argc == 2 && qstrcmp(argv[1], "--list-as-unprivileged-user") == 0)
        return listAsUnprivilegedUser();
    QCoreApplication app(argc, argv);
    TestHidTransport test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidtransport.moc"
