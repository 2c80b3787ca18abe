#include "online/machineidentity.h"
#include "platform/machineid.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <unistd.h>

// The equipment identity must be stable per machine and match what the service already holds
// for machines that reported before: the hash input, its order and the fallback form matter.
class TestMachineIdentity : public QObject
{
    Q_OBJECT

private slots:
    void identityFromTexts_data();
    void identityFromTexts();
    void noTextsFallsBackToProcessorSignature();
    void processorSignatureMatchesKernelView();
    void systemUuidIsTheMachineId();
    void identityDoesNotDependOnWhoAsks();
    void identityIsStable();
};

void TestMachineIdentity::identityFromTexts_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("processor");
    QTest::addColumn<QString>("expected");

    // Expected values are MD5 sums computed independently (Python hashlib).
    QTest::newRow("processor then uuid")
        << QStringLiteral("4C4C4544-0042-3510-8052-B4C04F4B4E32")
        << QStringLiteral("BFEBFBFF000906EA") << QStringLiteral("55b650e184a460675c0470c7d12645f7");
    QTest::newRow("uuid only hashes the uuid alone")
        << QStringLiteral("4C4C4544-0042-3510-8052-B4C04F4B4E32") << QString()
        << QStringLiteral("0446637749c1723fa13edfec840b657a");
    QTest::newRow("processor only") << QString() << QStringLiteral("BFEBFBFF000906EA")
                                    << QStringLiteral("7087337dc0f6a2ae3fc0b3e32684f6dd");
    QTest::newRow("hashed as UTF-8")
        << QStringLiteral("\u00dcn\u00efcode-uuid") << QStringLiteral("BFEBFBFF000906EA")
        << QStringLiteral("047d55627f0af46c4de8bf2ab65f3453");
}

void TestMachineIdentity::identityFromTexts()
{
    QFETCH(QString, uuid);
    QFETCH(QString, processor);
    QFETCH(QString, expected);
    QCOMPARE(equipmentIdFromTexts(uuid, processor), expected);
}

void TestMachineIdentity::noTextsFallsBackToProcessorSignature()
{
    const QString id = equipmentIdFromTexts(QString(), QString());
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{16}$")).match(id).hasMatch(),
             qPrintable(id));
    QCOMPARE(id, cpuSignatureId());
}

// The kernel decodes the same CPUID leaf into /proc/cpuinfo: family, model, stepping and the
// feature flags of EDX. Matching them proves the registers are read and ordered EDX, then EAX.
void TestMachineIdentity::processorSignatureMatchesKernelView()
{
    quint32 eax = 0, edx = 0;
    if (!platform::readCpuidLeaf1(&eax, &edx))
        QSKIP("processor without CPUID");
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (!cpuinfo.open(QIODevice::ReadOnly))
        QSKIP("no /proc/cpuinfo");

    QMap<QString, QString> fields;
    for (const QByteArray &line : cpuinfo.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            break; // first processor only
        const int colon = line.indexOf(':');
        if (colon > 0)
            fields.insert(QString::fromLatin1(line.left(colon).trimmed()),
                          QString::fromLatin1(line.mid(colon + 1).trimmed()));
    }
    if (!fields.contains(QStringLiteral("cpu family")) || !fields.contains(QStringLiteral("flags")))
        QSKIP("cpuinfo without family or flags");

    const QString signature = cpuSignatureId();
    QCOMPARE(signature.size(), 16);
    bool ok = false;
    const quint32 shownEdx = signature.left(8).toUInt(&ok, 16);
    QVERIFY(ok);
    const quint32 shownEax = signature.mid(8).toUInt(&ok, 16);
    QVERIFY(ok);
    QCOMPARE(signature, signature.toUpper());

    uint family = (shownEax >> 8) & 0xF;
    if (family == 0xF)
        family += (shownEax >> 20) & 0xFF;
    uint model = (shownEax >> 4) & 0xF;
    if (family >= 6)
        model += ((shownEax >> 16) & 0xF) << 4;
    const uint stepping = shownEax & 0xF;
    QCOMPARE(QString::number(family), fields.value(QStringLiteral("cpu family")));
    QCOMPARE(QString::number(model), fields.value(QStringLiteral("model")));
    QCOMPARE(QString::number(stepping), fields.value(QStringLiteral("stepping")));

    const QStringList flags = fields.value(QStringLiteral("flags")).split(QLatin1Char(' '));
    QCOMPARE(bool(shownEdx & (1u << 0)), flags.contains(QStringLiteral("fpu")));
    QCOMPARE(bool(shownEdx & (1u << 26)), flags.contains(QStringLiteral("sse2")));
    QCOMPARE(shownEdx, edx);
    QCOMPARE(shownEax, eax);

    // On Linux the processor text of the identity is this same signature.
    QCOMPARE(platform::processorIdText(), signature);
}

void TestMachineIdentity::systemUuidIsTheMachineId()
{
    QFile machineId(QStringLiteral("/etc/machine-id"));
    if (!machineId.open(QIODevice::ReadOnly))
        QSKIP("no /etc/machine-id on this system");
    const QString expected = QString::fromLatin1(machineId.readAll()).trimmed();
    QCOMPARE(platform::systemUuidText(), expected);
    QVERIFY(!expected.contains(QLatin1Char('\n')));
}

// A system whose firmware UUID only root may read, as on most desktops: root and a plain user
// must report the same identity (a launcher started with sudo is the same machine).
void TestMachineIdentity::identityDoesNotDependOnWhoAsks()
{
    // Below /tmp so that an unprivileged child can walk to it whatever TMPDIR says.
    QTemporaryDir root(QStringLiteral("/tmp/quillomat-machineid-XXXXXX"));
    QVERIFY(root.isValid());
    QVERIFY(QFile::setPermissions(root.path(), QFileDevice::Permissions(0x7755)));
    const auto put = [&root](const QString &relative, const QByteArray &text, int mode) {
        const QString path = root.filePath(relative);
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() &&
               file.setPermissions(QFileDevice::Permissions(mode));
    };
    QVERIFY(put(QStringLiteral("etc/machine-id"), "0123456789abcdef0123456789abcdef\n", 0x4444));
    QVERIFY(put(QStringLiteral("sys/class/dmi/id/product_uuid"),
                "4C4C4544-0042-3510-8052-B4C04F4B4E32\n", 0x4000));
    for (const QString &folder :
         {QStringLiteral("etc"), QStringLiteral("sys"), QStringLiteral("sys/class"),
          QStringLiteral("sys/class/dmi"), QStringLiteral("sys/class/dmi/id")})
        QVERIFY(QFile::setPermissions(root.filePath(folder), QFileDevice::Permissions(0x7755)));

    const QString asCaller = platform::systemUuidTextBelow(root.path());
    if (::geteuid() == 0) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--uuid-as-unprivileged-user"), root.path()});
        QVERIFY(child.waitForFinished(20000));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
        QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()), asCaller);
    }
    // And it is the text every user can read.
    QCOMPARE(asCaller, QStringLiteral("0123456789abcdef0123456789abcdef"));
}

void TestMachineIdentity::identityIsStable()
{
    const QString first = equipmentId();
    QVERIFY2(
        QRegularExpression(QStringLiteral("^([0-9a-f]{32}|[0-9A-F]{16})$")).match(first).hasMatch(),
        qPrintable(first));
    QCOMPARE(equipmentId(), first);
    QCOMPARE(first, equipmentIdFromTexts(platform::systemUuidText(), platform::processorIdText()));
}

// Child mode: the system UUID text below a folder, as "nobody" sees it.
static int uuidAsUnprivilegedUser(const char *rootFolder)
{
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 3;
    std::fputs(qPrintable(platform::systemUuidTextBelow(QString::fromLocal8Bit(rootFolder))),
               stdout);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--uuid-as-unprivileged-user") == 0)
        return uuidAsUnprivilegedUser(argv[2]);
    QCoreApplication app(argc, argv);
    TestMachineIdentity test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_machineidentity.moc"
