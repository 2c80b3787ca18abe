// Request frames, report slicing and the reply assembler, driven report by report without a
// device: the worker is constructed but never started, the assembler is used on its own.

#include "device/bufdataproce.h"
#include "device/datacommunication.h"
#include "device/deviceidentity.h"
#include "device/frameassembler.h"
#include "device/modellist.h"
#include "tests/device/protocol/framefeeder.h"
#include "tests/device/protocol/replyframes.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using namespace replyframes;
using framefeeder::feed;

namespace {

// Alpha's version "DSP-A1xx" is longer than the reply text "DSP-A1" used throughout. Matching
// Alpha therefore depends on the key being found inside the version, not on equal strings. Beta's
// version matches exactly.
QVector<ModelList::Record> testModels()
{
    QVector<ModelList::Record> models;
    for (const auto &[name, version] :
         {std::pair<const char *, const char *>{"Alpha", "DSP-A1xx"}, {"Beta", "DSP-B2"}}) {
        ModelList::Record record;
        record.macName = QString::fromLatin1(name);
        record.mcuVersion = QString::fromLatin1(version);
        models.append(record);
    }
    return models;
}

QByteArray zeros(int n)
{
    return QByteArray(n, '\0');
}

// The whole identification query, 24 bytes, as RequestSystemData is expected to queue it.
const QByteArray kQueryFrame = QByteArray::fromHex("979797eea2010009040000000800"
                                                   "0000000000000000a6aa");

} // namespace

class FrameProtocolTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void identificationQueryFrame();
    void idRequestThroughSystemIdSignalPath();
    void frameLongerThanOneReport();
    void oversizedJobRefused();

    void assemble_data();
    void assemble();

    void modelListChangeAfterRunStartIsNotSeen();
    void randomStreamAcceptsOnlyVerifiedFrames();
};

// ModelList and the identification state are static. Each test reinstalls the two test models and
// resets identification so that no test sees another's results.
void FrameProtocolTest::init()
{
    ModelList::Replace(testModels());
    DeviceIdentity::m_ModelIdentified = false;
    DeviceIdentity::m_ModelIndex = 0;
}

void FrameProtocolTest::identificationQueryFrame()
{
    DataCommunication worker;
    QVERIFY(worker.RequestSystemData());
    const QList<QByteArray> jobs = DataCommunication::QueuedJobs();
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs.first().toHex(), kQueryFrame.toHex());

    // The queued job goes out as one 65-byte report: report ID 0, the 24 frame bytes, then 40
    // zeros (1 + 24 + 40 = 65). Filling the report with 0xFF beforehand shows that NextReport
    // writes every byte, padding included. A second call then has nothing left to send.
    BufDataProce proce;
    QVERIFY(proce.LoadJob(jobs.first(), jobs.first().size()));
    platform::HidReport report;
    report.fill(0xFF);
    QVERIFY(proce.NextReport(report));
    const QByteArray sent(reinterpret_cast<const char *>(report.data()), int(report.size()));
    QCOMPARE(sent.toHex(), (zeros(1) + kQueryFrame + zeros(40)).toHex());
    QVERIFY(!proce.NextReport(report));
}

void FrameProtocolTest::idRequestThroughSystemIdSignalPath()
{
    DataCommunication worker;
    worker.RequestSystemData();
    worker.SendSYSID(18);
    const QList<QByteArray> jobs = DataCommunication::QueuedJobs();
    QCOMPARE(jobs.size(), 2);
    const QByteArray expected = QByteArray::fromHex("979797eea1010009120000000800"
                                                    "0000000000000000");
    // The check byte is the XOR of the bytes after 0xEE up to the one before the check, the rule
    // randomStreamAcceptsOnlyVerifiedFrames verifies. Zero bytes do not change an XOR, so only
    // these five non-zero bytes remain.
    const char check = char(0xA1 ^ 0x01 ^ 0x09 ^ 0x12 ^ 0x08);
    QCOMPARE(jobs.at(1).toHex(), (expected + check + '\xAA').toHex());
    // The identification query stays at the front.
    QCOMPARE(jobs.at(0).toHex(), kQueryFrame.toHex());
}

// The 100 bytes 1..100 split into two reports, each behind report ID 0. The first carries 64 job
// bytes; the second carries 36 job bytes and 28 zeros (36 + 28 = 64). A third call returns false.
void FrameProtocolTest::frameLongerThanOneReport()
{
    QByteArray job;
    for (int i = 0; i < 100; ++i)
        job.append(char(i + 1));
    BufDataProce proce;
    QVERIFY(proce.LoadJob(job, job.size()));
    platform::HidReport report;
    QVERIFY(proce.NextReport(report));
    QCOMPARE(report[0], quint8(0));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(report.data() + 1), 64), job.left(64));
    report.fill(0xFF);
    QVERIFY(proce.NextReport(report));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(report.data()), 65),
             zeros(1) + job.mid(64) + zeros(28));
    QVERIFY(!proce.NextReport(report));

    // A new job starts from its first byte again.
    QVERIFY(proce.LoadJob(job, 10));
    // Loading again with a length of 10 resets the read position and sends only the first 10
    // bytes, followed by 54 zeros.
    QVERIFY(proce.NextReport(report));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(report.data()), 65),
             zeros(1) + job.left(10) + zeros(54));
}

void FrameProtocolTest::oversizedJobRefused()
{
    // 416 bytes is the largest job accepted and 417 is refused. The refused load also drops the
    // job accepted before it, since nothing is left to send. A length larger than the data given
    // is refused as well.
    BufDataProce proce;
    QVERIFY(proce.LoadJob(QByteArray(416, 'x'), 416));
    QVERIFY(!proce.LoadJob(QByteArray(417, 'x'), 417));
    platform::HidReport report;
    QVERIFY2(!proce.NextReport(report), "a refused job must leave nothing to send");
    QVERIFY(!proce.LoadJob(QByteArray(10, 'x'), 11));
    QVERIFY(!proce.NextReport(report));
}

// Each row feeds report data blocks in order. results: one letter per report, 't' when the
// report finished the exchange. index: the model expected as identified, or -1 for none.
void FrameProtocolTest::assemble_data()
{
    QTest::addColumn<QList<QByteArray>>("blocks");
    QTest::addColumn<QString>("results");
    QTest::addColumn<bool>("jobRemoved");
    QTest::addColumn<int>("sysDataOver");
    QTest::addColumn<int>("usbClosed");
    QTest::addColumn<int>("index");

    const QByteArray q = frame('Q', 9, 4, QByteArray());
    const QByteArray alpha = versionReply("DSP-A1");

    // 61 zeros plus the frame's first three bytes fill a 64-byte report, so the frame is split at
    // the report boundary and finishes only on the second report.
    QTest::newRow("sync bytes split over two reports")
        << QList<QByteArray>{zeros(61) + q.left(3), q.mid(3)} << "ft" << true << 0 << 0 << -1;
    // q.mid(1) removes one leading byte, and "\x97" + q adds one. In both cases the start is not
    // taken as a frame, so the number of 0x97 bytes before it must be exact.
    QTest::newRow("two sync bytes then start is no frame")
        << QList<QByteArray>{q.mid(1)} << "f" << false << 0 << 0 << -1;
    QTest::newRow("four sync bytes then start is no frame, the next frame is found")
        << QList<QByteArray>{"\x97" + q, q} << "ft" << true << 0 << 0 << -1;
    // q has no data, so it is 16 bytes long. 48 zeros put its last byte at the 64th position, the
    // final byte of the report.
    QTest::newRow("length zero: complete after 13 bytes at the very end of a report")
        << QList<QByteArray>{zeros(48) + q} << "t" << true << 0 << 0 << -1;
    // 50 zeros plus 14 frame bytes fill the first report. The rest, including the check and end
    // bytes, arrives in the second report, where the frame is verified.
    QTest::newRow("reply split over two reports is checked on the second")
        << QList<QByteArray>{zeros(50) + alpha.left(14), alpha.mid(14)} << "ft" << true << 1 << 0
        << 0;
    QTest::newRow("wrong end byte dropped")
        << QList<QByteArray>{withEndByte(alpha, '\xAB')} << "f" << false << 0 << 0 << -1;
    // Flipping the lowest bit of the check byte makes the first copy fail. It is dropped, and the
    // correct copy in the next report is still accepted.
    QTest::newRow("wrong check byte dropped, reading goes on")
        << QList<QByteArray>{withCheckByte(alpha, char(alpha.at(alpha.size() - 2) ^ 1)), alpha}
        << "ft" << true << 1 << 0 << 0;
    // An 'R' frame does not end the exchange, and neither does the report of zeros after it. Only
    // the 'Q' frame in the third report does, and it also removes the job.
    QTest::newRow("R keeps reading, a later Q finishes and removes the job")
        << QList<QByteArray>{frame('R', 9, 4, zeros(3)), zeros(64), q} << "fft" << true << 0 << 0
        << -1;
    QTest::newRow("S of group 5 finishes but keeps the job")
        << QList<QByteArray>{frame('S', 5, 4, "DSP-A1")} << "t" << false << 0 << 0 << -1;
    QTest::newRow("unknown kind finishes and keeps the job")
        << QList<QByteArray>{frame('X', 9, 4, zeros(2))} << "t" << false << 0 << 0 << -1;
    // A version that matches no model ends the exchange, removes the job, emits USB_Closed instead
    // of readSysDataOver and leaves identification unset.
    QTest::newRow("version of no model: job removed, USB_Closed")
        << QList<QByteArray>{versionReply("ZZ-9")} << "t" << true << 0 << 1 << -1;
    QTest::newRow("second version found selects its model")
        << QList<QByteArray>{versionReply("DSP-B2")} << "t" << true << 1 << 0 << 1;
    // A serial reply on item 18 emits readSysDataOver without identifying any model.
    QTest::newRow("serial reply is reported")
        << QList<QByteArray>{frame('S', 9, 18, zeros(8) + "SN-0001" + zeros(33))} << "t" << true
        << 1 << 0 << -1;
    QTest::newRow("other item of group 9 handled silently")
        << QList<QByteArray>{frame('S', 9, 7, zeros(4))} << "t" << true << 0 << 0 << -1;

    // The oversized header must not swallow the frame after it. The assembler drops it and still
    // finds q in the same report.
    QTest::newRow("oversized length discarded, the following frame found")
        << QList<QByteArray>{frame('S', 9, 4, QByteArray(), 388) + q} << "t" << true << 0 << 0
        << -1;
    // Taken as a header, the real frame's item and P3 read as a length of 0xFF04.
    QTest::newRow("frame start hidden in an oversized header is found")
        << QList<QByteArray>{QByteArray::fromHex("979797ee") +
                             frame('S', 9, 4, "DSP-B2" + zeros(5), -1, 0xFF)}
        << "t" << true << 1 << 0 << 1;

    // 387 data bytes make a 400-byte frame from its 0xEE byte: exactly the buffer. It starts
    // with the last byte of a report, and a whole Q frame follows its end byte in the same
    // report; that one must be dropped, not collected past the buffer.
    QByteArray big = "DSP-A1" + zeros(5);
    // Pads the data with varying bytes after the version text until it reaches 387 bytes, so the
    // frame from its 0xEE byte is 387 + 13 = 400 bytes.
    while (big.size() < 387)
        big.append(char(big.size() * 7 + 1));
    // 60 zeros and the frame's three leading bytes put 0xEE at offset 63, the last byte of the
    // first report. The frame ends at offset 462 and q ends at 478. reports() therefore yields
    // ceil(479 / 64) = 8 blocks, and only the last one, holding both ends, finishes: "ffffffft".
    const QList<QByteArray> bigBlocks = reports(zeros(60) + frame('S', 9, 4, big) + q);
    QCOMPARE(bigBlocks.size(), 8);
    QTest::newRow("387 data bytes starting late fill the buffer exactly")
        << bigBlocks << "ffffffft" << true << 1 << 0 << 0;
}

void FrameProtocolTest::assemble()
{
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(QString, results);
    QFETCH(bool, jobRemoved);
    QFETCH(int, sysDataOver);
    QFETCH(int, usbClosed);
    QFETCH(int, index);

    // 5 is a marker value. Without a match, the index must still read 5 at the end.
    DeviceIdentity::m_ModelIndex = 5;
    DataCommunication worker;
    // RequestSystemData queues the query job. jobRemoved then checks whether a finished frame took
    // that job off the queue.
    worker.RequestSystemData();
    QSignalSpy overSpy(&worker, &DataCommunication::readSysDataOver);
    QSignalSpy closedSpy(&worker, &DataCommunication::USB_Closed);

    QString got;
    for (const QByteArray &block : blocks) {
        // feed() takes one report's data, so no block may exceed 64 bytes.
        QVERIFY(block.size() <= 64);
        got.append(feed(worker, block) ? QLatin1Char('t') : QLatin1Char('f'));
        const FrameAssembler &state = worker.ReceiveState();
        // After every report, however the bytes fall, the collected count must lie between 0 and
        // the buffer capacity.
        QVERIFY(state.collected() >= 0 && state.collected() <= FrameAssembler::kFrameCapacity);
    }
    QCOMPARE(got, results);
    QCOMPARE(DataCommunication::QueuedJobs().isEmpty(), jobRemoved);
    QCOMPARE(overSpy.count(), sysDataOver);
    QCOMPARE(closedSpy.count(), usbClosed);
    QCOMPARE(DeviceIdentity::m_ModelIdentified.load(), index >= 0);
    QCOMPARE(DeviceIdentity::m_ModelIndex.load(), index >= 0 ? index : 5);
    if (results.endsWith(QLatin1Char('t'))) {
        // A finished frame leaves nothing half-collected behind, also not from the bytes that
        // followed it in its report.
        QVERIFY(!worker.ReceiveState().inFrame());
        QCOMPARE(worker.ReceiveState().collected(), 0);
    }
}

// Replace() runs after RequestSystemData and does not reach this worker's matching: "DSP-A1" still
// selects index 0 of the earlier list. The worker set up after the change sees only Beta, finds no
// match and emits USB_Closed.
void FrameProtocolTest::modelListChangeAfterRunStartIsNotSeen()
{
    DataCommunication worker;
    worker.RequestSystemData();
    QVector<ModelList::Record> other = testModels();
    other.removeFirst();
    ModelList::Replace(other);

    QSignalSpy overSpy(&worker, &DataCommunication::readSysDataOver);
    QVERIFY(feed(worker, versionReply("DSP-A1")));
    QCOMPARE(overSpy.count(), 1);
    QCOMPARE(DeviceIdentity::m_ModelIndex.load(), 0);

    // The next run sees the new list.
    DataCommunication next;
    next.RequestSystemData();
    QSignalSpy closedSpy(&next, &DataCommunication::USB_Closed);
    QVERIFY(feed(next, versionReply("DSP-A1")));
    QCOMPARE(closedSpy.count(), 1);
    QVERIFY(!DeviceIdentity::m_ModelIdentified);
}

// Noise made mostly of the bytes that matter to the assembler, with real frames mixed in. No
// frame may be accepted unless its end and check bytes are right and its length is the one it
// declares, and the collected bytes never exceed the buffer.
void FrameProtocolTest::randomStreamAcceptsOnlyVerifiedFrames()
{
    // A fixed seed gives the same stream on every run, so a failure can be reproduced.
    QRandomGenerator random(20240611);
    const QByteArray alphabet = QByteArray::fromHex("979797979797eeeeaa5152530009040100ff");
    QByteArray stream;
    // About 3000 reports' worth of data, 64 × 3000 = 192000 bytes.
    while (stream.size() < 64 * 3000) {
        // In 2 of 100 draws a valid version reply is appended. In 2 more, a frame of one of three
        // kinds is appended, with up to 399 data bytes drawn from the alphabet and a random group
        // and item. Otherwise one byte is appended, half the time from the alphabet and half the
        // time any value.
        const quint32 choice = random.bounded(100u);
        if (choice < 2) {
            stream.append(versionReply(choice == 0 ? "DSP-A1" : "DSP-B2"));
        } else if (choice < 4) {
            QByteArray data(int(random.bounded(400u)), '\0');
            for (char &c : data)
                c = alphabet.at(int(random.bounded(quint32(alphabet.size()))));
            stream.append(frame(char(0x51 + random.bounded(3u)), int(random.bounded(10u)),
                                int(random.bounded(20u)), data));
        } else {
            const bool fromAlphabet = random.bounded(2u) == 0;
            stream.append(fromAlphabet ? alphabet.at(int(random.bounded(quint32(alphabet.size()))))
                                       : char(random.bounded(256u)));
        }
    }

    // The assembler runs on its own here, with no worker, job queue or model list.
    FrameAssembler assembler;
    int accepted = 0;
    for (const QByteArray &block : reports(stream)) {
        const bool finished = feed(assembler, block);
        QVERIFY(assembler.collected() >= 0 &&
                assembler.collected() <= FrameAssembler::kFrameCapacity);
        // The declared length is checked too, so a header that declares more than the buffer holds
        // is never kept.
        QVERIFY(assembler.declaredLength() <= FrameAssembler::kFrameCapacity);
        if (!finished)
            continue;
        ++accepted;
        const QByteArray f = assembler.lastFrame();
        // Counted from 0xEE, a frame has 13 bytes besides its data. The length sits at offsets 9
        // and 10, low byte first. For example, a declared length of 6 requires 19 bytes.
        QVERIFY(f.size() >= 13);
        QCOMPARE(quint8(f.at(0)), quint8(0xEE));
        QCOMPARE(quint8(f.at(f.size() - 1)), quint8(0xAA));
        QCOMPARE(int(quint8(f.at(9)) | (quint8(f.at(10)) << 8)) + 13, f.size());
        char check = 0;
        for (int i = 1; i <= f.size() - 3; ++i)
            check = char(check ^ f.at(i));
        QCOMPARE(check, f.at(f.size() - 2));
    }
    // More than 20 accepted frames show that the checks above actually ran. The message reports
    // the count.
    QVERIFY2(accepted > 20, qPrintable(QString::number(accepted)));
}

QTEST_GUILESS_MAIN(FrameProtocolTest)
#include "tst_frameprotocol.moc"
