// Matching the unit's version text against the supported models, and the serial record.

#include "device/deviceidentity.h"
#include "device/modellist.h"

#include <QJsonObject>
#include <QtTest>

namespace {

// Builds a model list that holds only version texts, in the given order, so an expected index in
// the rows below is a position in this list. macName is set from the position ("M0", "M1", ...)
// only so that each entry has a distinct name.
QVector<ModelList::Record> modelsWith(const QStringList &versions)
{
    QVector<ModelList::Record> models;
    for (const QString &version : versions) {
        ModelList::Record record;
        record.macName = QStringLiteral("M") + QString::number(models.size());
        record.mcuVersion = version;
        models.append(record);
    }
    return models;
}

// The data area of a reply as the unit sends it: the text, zero-filled to 11 bytes.
QByteArray versionData(const QByteArray &text)
{
    // qMax(0, ...) leaves a text of 11 bytes or more as it is instead of asking for a negative
    // count. For example, "A1" gets 9 zero bytes, which makes 11 bytes in all.
    return text + QByteArray(qMax(0, 11 - text.size()), '\0');
}

} // namespace

class DeviceIdentityTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void identify_data();
    void identify();

    void versionTextLimits_data();
    void versionTextLimits();

    void noMatchKeepsIndex();
    void serialRecordStored();
    void otherItemIgnored();
    void modelListBounds();
};

// The identification flag, the index and the serial record are static and shared by every test.
// Each test therefore starts as not identified, at index 0, with a cleared record;
// otherItemIgnored later expects that record to be 48 zero bytes.
void DeviceIdentityTest::init()
{
    DeviceIdentity::m_ModelIdentified = false;
    DeviceIdentity::m_ModelIndex = 0;
    DeviceIdentity::ClearSerialRecord();
}

// Each row gives the reply data, the model versions and the expected index, with -1 meaning no
// match. Taken together the rows show the rule. The text runs to the first zero byte within 11
// bytes. Its first 8 characters, or the whole text if shorter, form the key. The first model whose
// version contains the key wins, and case matters. For example, "KV-DSP-8XYZ" gives the key
// "KV-DSP-8", which is inside "KV-DSP-8-rev2" at position 1.
void DeviceIdentityTest::identify_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<int>("index");

    QTest::newRow("11 characters without zero byte: first 8 are the key")
        << QByteArray("KV-DSP-8XYZ")
        << QStringList{QStringLiteral("OTHER"), QStringLiteral("KV-DSP-8-rev2")} << 1;
    QTest::newRow("the 9th character does not have to match")
        << QByteArray("KV-DSP-8XYZ") << QStringList{QStringLiteral("KV-DSP-8ABC")} << 0;
    QTest::newRow("key in two entries selects the earlier")
        << versionData("DSP-A1")
        << QStringList{QStringLiteral("X"), QStringLiteral("DSP-A1 r1"),
                       QStringLiteral("DSP-A1 r2")}
        << 1;
    QTest::newRow("short text is the whole key")
        << versionData("A1") << QStringList{QStringLiteral("B2"), QStringLiteral("xA1x")} << 1;
    QTest::newRow("short text must match entirely")
        << versionData("A1B") << QStringList{QStringLiteral("A1"), QStringLiteral("A1-B")} << -1;
    // An empty key is contained in every version, so the first entry matches. With no entries,
    // even an empty key finds nothing.
    QTest::newRow("empty text matches the first entry")
        << versionData("") << QStringList{QStringLiteral("first"), QStringLiteral("second")} << 0;
    QTest::newRow("comparison is case-sensitive")
        << versionData("dsp-a1") << QStringList{QStringLiteral("DSP-A1")} << -1;
    QTest::newRow("empty model list matches nothing")
        << versionData("DSP-A1") << QStringList{} << -1;
    QTest::newRow("empty text with empty model list") << versionData("") << QStringList{} << -1;
    QTest::newRow("text ends at the first zero byte")
        << QByteArray("AB\0CDEFGHIJ", 11) << QStringList{QStringLiteral("xxABxx")} << 0;
    QTest::newRow("UTF-8 text") << versionData("Ü-7")
                                << QStringList{QStringLiteral("x"), QString::fromUtf8("Ü-7")} << 1;
    QTest::newRow("bytes after the 11th are not part of the text")
        << QByteArray("ABCDEFGHIJKLMNOP") << QStringList{QStringLiteral("ABCDEFGH")} << 0;
    // "DSP" plus zero padding gives the key "DSP", which is found inside "DSP-A1".
    QTest::newRow("reply shorter than 11 bytes counts as zero-filled")
        << QByteArray("DSP") << QStringList{QStringLiteral("DSP-A1")} << 0;
}

void DeviceIdentityTest::identify()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, versions);
    QFETCH(int, index);

    // 7 is a marker value. On no match the index must still read 7, which shows that a failed
    // lookup writes nothing. Item code 4 takes the version path here; 18 and 5 take other paths in
    // the tests further down.
    DeviceIdentity::m_ModelIndex = 7;
    const DeviceIdentity::Outcome outcome =
        DeviceIdentity::ParseSystemData(4, data, modelsWith(versions));
    if (index >= 0) {
        QCOMPARE(outcome, DeviceIdentity::Outcome::Identified);
        QVERIFY(DeviceIdentity::m_ModelIdentified);
        QCOMPARE(DeviceIdentity::m_ModelIndex.load(), index);
    } else {
        QCOMPARE(outcome, DeviceIdentity::Outcome::NoMatch);
        QVERIFY(!DeviceIdentity::m_ModelIdentified);
        QCOMPARE(DeviceIdentity::m_ModelIndex.load(), 7);
    }
}

// Rows for VersionText on its own. At most 11 bytes are read, a zero byte ends the text early, and
// a leading zero or empty input gives an empty string.
void DeviceIdentityTest::versionTextLimits_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");

    QTest::newRow("eleven bytes") << QByteArray("ABCDEFGHIJKLM") << QStringLiteral("ABCDEFGHIJK");
    QTest::newRow("zero ends it") << QByteArray("V1.2\0xyz", 8) << QStringLiteral("V1.2");
    QTest::newRow("first byte zero") << QByteArray(11, '\0') << QString();
    QTest::newRow("nothing") << QByteArray() << QString();
}

void DeviceIdentityTest::versionTextLimits()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    QCOMPARE(DeviceIdentity::VersionText(data), text);
}

void DeviceIdentityTest::noMatchKeepsIndex()
{
    // "DSP-B2" matches the second entry exactly, which gives index 1.
    const auto models = modelsWith({QStringLiteral("DSP-A1"), QStringLiteral("DSP-B2")});
    QCOMPARE(DeviceIdentity::ParseSystemData(4, versionData("DSP-B2"), models),
             DeviceIdentity::Outcome::Identified);
    QCOMPARE(DeviceIdentity::m_ModelIndex.load(), 1);
    // A later unknown unit does not clear an earlier identification of the same run.
    QCOMPARE(DeviceIdentity::ParseSystemData(4, versionData("0201"), models),
             DeviceIdentity::Outcome::NoMatch);
    QVERIFY(DeviceIdentity::m_ModelIdentified);
    QCOMPARE(DeviceIdentity::m_ModelIndex.load(), 1);
}

void DeviceIdentityTest::serialRecordStored()
{
    // Eight binary bytes and a text are padded to 48 bytes and followed by extra bytes. The stored
    // record must be exactly the first 48.
    QByteArray data = QByteArray::fromHex("0102030405060708") + "SERIAL-42";
    data.append(QByteArray(48 - data.size(), '\0'));
    data.append("trailing bytes beyond the record");
    QCOMPARE(DeviceIdentity::ParseSystemData(18, data, {}), DeviceIdentity::Outcome::SerialStored);
    QCOMPARE(DeviceIdentity::SerialRecord(), data.left(48));
    // Storing a serial record does not count as identifying a model.
    QVERIFY(!DeviceIdentity::m_ModelIdentified);

    // A short reply stores zeros for what it lacks, not what was there before.
    QCOMPARE(DeviceIdentity::ParseSystemData(18, QByteArray("ab"), {}),
             DeviceIdentity::Outcome::SerialStored);
    QCOMPARE(DeviceIdentity::SerialRecord(), QByteArray("ab") + QByteArray(46, '\0'));
}

void DeviceIdentityTest::otherItemIgnored()
{
    const auto models = modelsWith({QStringLiteral("DSP-A1")});
    QCOMPARE(DeviceIdentity::ParseSystemData(5, versionData("DSP-A1"), models),
             DeviceIdentity::Outcome::Ignored);
    QVERIFY(!DeviceIdentity::m_ModelIdentified);
    // Item 5 neither identifies a model nor writes the record, which init() left as 48 zero bytes.
    QCOMPARE(DeviceIdentity::SerialRecord(), QByteArray(48, '\0'));
}

// At() with an index out of range on either side returns a record with an empty name instead of
// failing. Clear() empties the list, so Snapshot() returns nothing.
void DeviceIdentityTest::modelListBounds()
{
    ModelList::Record record;
    record.macName = QStringLiteral("KV-8");
    record.mcuVersion = QStringLiteral("DSP-A1");
    ModelList::Replace({record});
    QCOMPARE(ModelList::Count(), 1);
    QCOMPARE(ModelList::At(0).macName, QStringLiteral("KV-8"));
    QVERIFY(ModelList::At(1).macName.isEmpty());
    QVERIFY(ModelList::At(-1).macName.isEmpty());
    ModelList::Clear();
    QCOMPARE(ModelList::Snapshot().size(), 0);
}

QTEST_GUILESS_MAIN(DeviceIdentityTest)
#include "tst_deviceidentity.moc"
