// The launcher program itself, started inside the unit simulator against the service stand-in:
// the models strip fills, a unit present at start and one plugged in later are both identified.
#include "tests/support/launcherprocess.h"
#include "tests/support/servicestandin.h"
#include "tests/support/testpaths.h"

#include <QFile>
#include <QTemporaryDir>

#include <QtTest>

class LauncherRoadTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void unitAtStartThenReplugged();

private:
    // Index of the first status record at or after `from` showing that status line, or -1.
    int waitForStatus(LauncherProcess &launcher, const QString &status, int timeoutMs,
                      int from = 0);
    ServiceStandIn m_service;
    QTemporaryDir m_records;
};

void LauncherRoadTest::initTestCase()
{
    QVERIFY2(m_service.start({QStringLiteral("--demo"), QStringLiteral("--demo-packages"),
                              testpaths::binaryDir() + QStringLiteral("/demo-packages")}),
             qPrintable(m_service.lastError()));
}

int LauncherRoadTest::waitForStatus(LauncherProcess &launcher, const QString &status, int timeoutMs,
                                    int from)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        const QList<QStringList> states = launcher.records(QStringLiteral("status"));
        for (int i = from; i < states.size(); ++i) {
            if (states.at(i).value(1) == status)
                return i;
        }
        QTest::qWait(20);
    } while (!deadline.hasExpired());
    return -1;
}

void LauncherRoadTest::unitAtStartThenReplugged()
{
    LauncherProcess launcher;
    launcher.setLanguage(QStringLiteral("zh_CN.UTF-8"));
    launcher.environment().insert(QStringLiteral("QUILLOMAT_SERVICE_HOST"), m_service.host());
    launcher.environment().insert(QStringLiteral("QUILLOMAT_EXTRA_CA"), m_service.caBundlePath());
    launcher.environment().insert(QStringLiteral("QUILLOMAT_PROBE_STATES"), QStringLiteral("1"));
    launcher.environment().insert(QStringLiteral("QUILLOMAT_DEMOAPP_DELAY_MS"),
                                  QStringLiteral("500"));
    launcher.environment().insert(QStringLiteral("QUILLOMAT_DEMOAPP_RECORD"),
                                  m_records.filePath(QStringLiteral("launches.jsonl")));
    QVERIFY(launcher.startWithUnits({QStringLiteral("DSP816V2.01")}));

    const int identifiedAt = waitForStatus(launcher, QStringLiteral("检测成功"), 20000);
    QVERIFY(identifiedAt >= 0);
    const QStringList identified = launcher.records(QStringLiteral("status")).at(identifiedAt);
    QCOMPARE(identified.value(2), QStringLiteral("设备型号DSP-816应用启动中，请稍后"));
    // Before the application is opened the launcher has let the unit go.
    QList<QStringList> lines;
    int closed = -1;
    int opened = -1;
    QDeadlineTimer deadline(5000);
    while (opened < 0 && !deadline.hasExpired()) {
        QTest::qWait(50);
        lines = launcher.records(QStringLiteral("debug"));
        for (int i = 0; i < lines.size() && opened < 0; ++i) {
            if (lines.at(i).value(1).startsWith(QLatin1String("openApplication true")))
                opened = i;
        }
    }
    for (int i = 0; i < lines.size(); ++i) {
        if (closed < 0 && lines.at(i).value(1).contains(QLatin1String("CloseUSB")))
            closed = i;
    }
    QVERIFY(closed >= 0 && closed < opened);
    // The strip was filled from the service: the demo covers were fetched, once each. They are
    // fetched beside the unit's search, not before it, so a slow machine may still be at it here.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.requestsTo(QStringLiteral("/covers/DSP-408.png")).size(), 1,
                              15000);
    QTRY_COMPARE_WITH_TIMEOUT(
        m_service.requestsTo(QStringLiteral("/covers/AMP_4X_focus.png")).size(), 1, 15000);

    // The model's application is fetched, unpacked and started; it reports "close" and the
    // launcher comes back showing the model.
    const int backAt =
        waitForStatus(launcher, QStringLiteral("当前设备型号为DSP-816"), 30000, identifiedAt);
    QVERIFY(backAt > identifiedAt);
    QStringList seen;
    for (const QStringList &r : launcher.records(QStringLiteral("status")).mid(identifiedAt))
        seen << r.value(1) + QLatin1Char('/') + r.value(4);
    for (const char *step : {"应用下载中/shown", "应用下载完成/shown", "/hidden"})
        QVERIFY2(seen.contains(QString::fromUtf8(step)), qPrintable(seen.join(QLatin1Char(' '))));
    QFile record(m_records.filePath(QStringLiteral("launches.jsonl")));
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QByteArray started = record.readLine();
    QVERIFY(started.contains("\"autolink\""));
    QVERIFY(started.contains("DSP-816.exe"));

    // Unplugged: nothing left. Plugged again: searched for at once, no retry needed.
    launcher.sendUnitCommand(QStringLiteral("unplug 1"));
    const int goneAt = waitForStatus(launcher, QStringLiteral("未检测到设备！"), 10000);
    QVERIFY(goneAt > identifiedAt);
    launcher.sendUnitCommand(QStringLiteral("plug 1"));
    QVERIFY(waitForStatus(launcher, QStringLiteral("检测成功"), 10000, goneAt) > goneAt);
    launcher.sendUnitCommand(QStringLiteral("quit"));
}

QTEST_GUILESS_MAIN(LauncherRoadTest)
#include "tst_launcherroad.moc"
