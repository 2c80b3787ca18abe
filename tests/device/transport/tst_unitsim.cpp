// The simulated unit itself: its frame encoding (the tests' oracle), how each behaviour answers
// the identification query, and the quillomat-unitsim tool running a program with two units.
#include "platform/hidhotplugmonitor.h"
#include "platform/hidtransport.h"
#include "tests/support/testpaths.h"
#include "tests/support/unitsimtestmain.h"
#include "tools/unitsim/simframe.h"
#include "tools/unitsim/unitsimulator.h"

#include <QProcess>
#include <QTextStream>
#include <QTimer>

#include <memory>

using platform::HidIoStatus;
using platform::HidReport;

namespace {

// Turns hex text into raw bytes, so the expected frames below can be written as readable hex
// pieces split across lines.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Byte 0 of the report stays zero and the frame is copied from byte 1 on, so the frame must be no
// longer than the report minus one byte.
HidReport outputReport(const QByteArray &frame)
{
    HidReport report{};
    std::copy(frame.begin(), frame.end(), report.begin() + 1);
    return report;
}

// The inverse of outputReport: drops byte 0 and returns all kHidReportLength - 1 bytes after it,
// trailing zeros included, so parse sees the whole payload.
QByteArray dataBytes(const HidReport &report)
{
    return QByteArray(reinterpret_cast<const char *>(report.data()) + 1,
                      platform::kHidReportLength - 1);
}

// Asks the unit at `path` for its version text the way the launcher does; empty on any failure.
QByteArray identify(const QString &path)
{
    // Each failing step returns an empty array: no device, a write that is not Done, or a read
    // that is not Done.
    platform::HidOpenResult opened = platform::openHidDevice(path);
    if (!opened.device || opened.device->writeReport(outputReport(SimFrame::identificationQuery()),
                                                     1000) != HidIoStatus::Done)
        return QByteArray();
    HidReport reply{};
    // Only one input report is read, so a reply split over two reports would not parse here.
    if (opened.device->readReport(reply, 2000) != HidIoStatus::Done)
        return QByteArray();
    const SimFrame::Parsed parsed = SimFrame::parse(dataBytes(reply));
    // Takes at most the first 11 data bytes and cuts them at the first NUL. For data "V1" followed
    // by zeros, left(11) gives "V1" plus nine NULs, and split('\0').first() gives "V1".
    return parsed.valid ? parsed.data.left(11).split('\0').first() : QByteArray();
}

// The program the tool runs in the command-line test: it sees the units only through the
// preload the tool gave it.
int probeProgram(int argc, char **argv)
{
    // Its stdout is what the command-line test compares, so each line format here must match that
    // test's expected text.
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    // One line per interface: the path, the version number in hex without leading zeros (0x0200
    // prints as 200), and the identified text.
    for (const platform::HidInterfaceInfo &info : platform::enumerateHidInterfaces()) {
        out << "unit " << info.path << ' ' << QString::number(info.versionNumber, 16) << ' '
            << QString::fromUtf8(identify(info.path)) << '\n';
    }
    platform::HidHotplugMonitor monitor;
    if (!monitor.start())
        return 2;
    // On a removal it prints the path, then identifies /dev/hidraw0 again to show the text changed
    // by the tool's command, and exits with 7.
    QObject::connect(
        &monitor, &platform::HidHotplugMonitor::interfaceRemoved, &app, [&](const QString &path) {
            out << "removed " << path << '\n';
            out << "again " << QString::fromUtf8(identify(QStringLiteral("/dev/hidraw0"))) << '\n';
            out.flush();
            app.exit(7);
        });
    // A fallback so the run ends with status 3 if no removal arrives, instead of hanging.
    QTimer::singleShot(20000, &app, [&app] { app.exit(3); });
    // Printed only after the monitor has started and the handler is connected, so commands sent
    // after "ready" cannot miss a removal.
    out << "ready\n";
    out.flush();
    return app.exec();
}

} // namespace

class TestUnitSim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void identificationQueryBytes();
    void versionReplyParsesBack_data();
    void versionReplyParsesBack();
    void behaviourAnswers_data();
    void behaviourAnswers();
    void otherRequestsAreAcknowledged();
    void toolRunsProgramWithTwoUnitsAndTakesCommands();
    void toolWithoutUnitsPrintsUsage();

private:
    std::unique_ptr<UnitSimulator> m_sim;
};

// A fresh simulator for each test, dropped in cleanup, so units added in one test never carry over
// to the next.
void TestUnitSim::init()
{
    QVERIFY(UnitSimulator::preloadActive());
    m_sim = std::make_unique<UnitSimulator>();
    QVERIFY(m_sim->isValid());
}

void TestUnitSim::cleanup()
{
    m_sim.reset();
}

void TestUnitSim::identificationQueryBytes()
{
    // Pins the query bytes exactly; identify and behaviourAnswers both send this frame.
    QCOMPARE(SimFrame::identificationQuery(), hex("979797EE"
                                                  "A2010009040000000800"
                                                  "0000000000000000"
                                                  "A6AA"));
}

void TestUnitSim::versionReplyParsesBack_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("carried");
    QTest::newRow("short") << QByteArray("V1") << QByteArray("V1");
    QTest::newRow("eleven bytes") << QByteArray("KV-A8-V1.00") << QByteArray("KV-A8-V1.00");
    QTest::newRow("cut to eleven") << QByteArray("KV-A8-V1.00-X") << QByteArray("KV-A8-V1.00");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestUnitSim::versionReplyParsesBack()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, carried);
    // The reply is 32 bytes whatever the text length: longer texts are cut to 11 bytes and shorter
    // ones padded with zeros, as the "carried" column shows.
    const QByteArray frame = SimFrame::versionReply(text);
    QCOMPARE(frame.size(), 16 + 16);
    QCOMPARE(frame.left(14), hex("979797EE"
                                 "53010009040000001000"));
    // Two leading and three trailing zero bytes check that parse searches for the frame start
    // rather than assuming it; the offset must come out as 2.
    const SimFrame::Parsed parsed =
        SimFrame::parse(QByteArray(2, '\0') + frame + QByteArray(3, '\0'));
    QVERIFY(parsed.valid);
    QCOMPARE(parsed.offset, 2);
    QCOMPARE(parsed.kind, quint8('S'));
    QCOMPARE(parsed.group, quint8(9));
    QCOMPARE(parsed.item, quint8(4));
    QCOMPARE(parsed.data, carried + QByteArray(16 - carried.size(), '\0'));
}

void TestUnitSim::behaviourAnswers_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("reports");     // input reports the unit sends
    QTest::addColumn<bool>("validFrame"); // whether they hold a correct frame
    QTest::addColumn<QByteArray>("text"); // the version text carried, when valid
    QTest::newRow("normal") << int(SimBehaviour::Normal) << 1 << true << QByteArray("KV-A8-V1.00");
    QTest::newRow("split") << int(SimBehaviour::SplitReply) << 2 << true
                           << QByteArray("KV-A8-V1.00");
    QTest::newRow("wrong version")
        << int(SimBehaviour::WrongVersion) << 1 << true << QByteArray("UNKNOWN-DSP");
    QTest::newRow("bad check") << int(SimBehaviour::BadCheck) << 1 << false << QByteArray();
    QTest::newRow("garbage") << int(SimBehaviour::Garbage) << 1 << false << QByteArray();
    QTest::newRow("silent") << int(SimBehaviour::Silent) << 0 << false << QByteArray();
}

void TestUnitSim::behaviourAnswers()
{
    QFETCH(int, behaviour);
    QFETCH(int, reports);
    QFETCH(bool, validFrame);
    QFETCH(QByteArray, text);
    SimUnitConfig config;
    config.versionText = "KV-A8-V1.00";
    m_sim->addUnit(config);
    m_sim->setBehaviour(0, SimBehaviour(behaviour));
    platform::HidOpenResult opened = platform::openHidDevice(m_sim->devicePath(0));
    QVERIFY(opened.device);
    QCOMPARE(opened.device->writeReport(outputReport(SimFrame::identificationQuery()), 1000),
             HidIoStatus::Done);

    QByteArray stream;
    HidReport report{};
    // Reads exactly the expected number of reports and appends each one's data bytes, so a split
    // reply can be parsed as one stream.
    for (int i = 0; i < reports; ++i) {
        QCOMPARE(opened.device->readReport(report, 2000), HidIoStatus::Done);
        stream += dataBytes(report);
    }
    // A short read must then time out, proving the unit sends nothing extra; for Silent this is
    // the only read.
    QCOMPARE(opened.device->readReport(report, 150), HidIoStatus::TimedOut); // nothing more

    const SimFrame::Parsed parsed = SimFrame::parse(stream);
    QCOMPARE(parsed.valid, validFrame);
    if (validFrame)
        QCOMPARE(parsed.data.left(text.size()), text);
    // offset > 32 means offset + 32 > 64, so the 32-byte frame crosses the end of the first
    // report's 64 bytes, and parsing those alone must fail.
    if (behaviour == int(SimBehaviour::SplitReply)) {
        // Neither report holds the whole frame.
        QVERIFY(!SimFrame::parse(stream.left(64)).valid);
        QVERIFY(parsed.offset > 64 - 32);
    }
    if (behaviour == int(SimBehaviour::BadCheck)) {
        QVERIFY(parsed.offset >= 0); // a frame is there, only its check byte is wrong
        // offset + 31 is the last of the frame's 32 bytes; parse still gives the offset although
        // valid is false.
        QCOMPARE(quint8(stream.at(parsed.offset + 31)), quint8(0xAA));
    }
}

void TestUnitSim::otherRequestsAreAcknowledged()
{
    SimUnitConfig config;
    config.versionText = "KV-A8-V1.00";
    m_sim->addUnit(config);
    platform::HidOpenResult opened = platform::openHidDevice(m_sim->devicePath(0));
    QVERIFY(opened.device);
    // A request other than the identification query is answered with kind 'Q' and the same group
    // and item, 9 and 18 here.
    const QByteArray request =
        SimFrame::encode(SimFrame::kKindIdRequest, 9, 18, QByteArray(8, '\0'));
    QCOMPARE(opened.device->writeReport(outputReport(request), 1000), HidIoStatus::Done);
    HidReport report{};
    QCOMPARE(opened.device->readReport(report, 2000), HidIoStatus::Done);
    const SimFrame::Parsed parsed = SimFrame::parse(dataBytes(report));
    QVERIFY(parsed.valid);
    QCOMPARE(parsed.kind, quint8('Q'));
    QCOMPARE(parsed.group, quint8(9));
    QCOMPARE(parsed.item, quint8(18));
}

void TestUnitSim::toolRunsProgramWithTwoUnitsAndTakesCommands()
{
    m_sim.reset(); // the tool makes its own testbed
    const QString tool = testpaths::binaryDir() + QStringLiteral("/bin/quillomat-unitsim");
    QVERIFY2(QFile::exists(tool), qPrintable(tool));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD")); // as from a plain shell
    // The relaunch marker and the umockdev directory this process runs under are cleared as well,
    // so the tool must build its own preload and testbed.
    environment.remove(QStringLiteral("QUILLOMAT_UNITSIM_RELAUNCHED"));
    environment.remove(QStringLiteral("UMOCKDEV_DIR"));
    process.setProcessEnvironment(environment);
    // The first unit is given by its text alone, the second by explicit numbers and the text
    // "OLD:1". The child program is this same binary in --probe mode.
    process.start(tool, {QStringLiteral("--unit"), QStringLiteral("KV-A8-V1.00"),
                         QStringLiteral("--unit"), QStringLiteral("0483:5750:0201:OLD:1"),
                         QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                         QStringLiteral("--probe")});
    QVERIFY(process.waitForStarted(5000));

    QByteArray output;
    // Stdout is gathered until "ready" appears, then compared whole, so every probe line must come
    // before "ready".
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains("ready\n"),
                             15000);
    QCOMPARE(
        QString::fromUtf8(output),
        QStringLiteral("unit /dev/hidraw0 200 KV-A8-V1.00\nunit /dev/hidraw1 201 OLD:1\nready\n"));

    // Commands go to the tool's stdin. Units are counted from 1 and paths from hidraw0, so "unplug
    // 2" removes /dev/hidraw1, and "again" reads unit 1's new text from /dev/hidraw0.
    process.write("version 1 KV-B4-V2.00\nunplug 2\n");
    QVERIFY(process.waitForFinished(15000));
    output += process.readAllStandardOutput();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 7); // the program's own status
    QVERIFY2(output.endsWith("removed /dev/hidraw1\nagain KV-B4-V2.00\n"), output.constData());
    const QByteArray messages = process.readAllStandardError();
    // The tool's own messages go to stderr, kept apart from the program's stdout that was compared
    // above.
    QVERIFY2(messages.contains("unit 2 unplugged"), messages.constData());
}

void TestUnitSim::toolWithoutUnitsPrintsUsage()
{
    QProcess process;
    process.start(testpaths::binaryDir() + QStringLiteral("/bin/quillomat-unitsim"),
                  {QStringLiteral("true")});
    QVERIFY(process.waitForFinished(10000));
    // Started with no --unit option, the tool must exit with 2 and print its usage, including the
    // unplug command.
    QCOMPARE(process.exitCode(), 2);
    const QByteArray usage = process.readAllStandardError();
    QVERIFY2(usage.contains("Usage: quillomat-unitsim") && usage.contains("unplug N"),
             usage.constData());
}

int main(int argc, char **argv)
{
    // ensurePreloaded runs before any Qt object exists; when it returns false the process exits
    // with 1.
    if (!PreloadRelauncher::ensurePreloaded(argc, argv))
        return 1;
    // Only a single "--probe" argument makes this binary the child program; any other arguments go
    // to QTest.
    if (argc == 2 && qstrcmp(argv[1], "--probe") == 0)
        return probeProgram(argc, argv);
    QCoreApplication app(argc, argv);
    TestUnitSim test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_unitsim.moc"
