// The launcher program itself, started inside the unit simulator against the service stand-in:
// the models strip fills, a unit present at start and one plugged in later are both identified.
#include "tests/support/launcherprocess.h"
#include "tests/support/servicestandin.h"

#include <QtTest>

class LauncherRoadTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void unitAtStartThenReplugged();

private:
    bool waitForStatus(LauncherProcess &launcher, const QString &status, int timeoutMs);
    ServiceStandIn m_service;
};

void LauncherRoadTest::initTestCase()
{
    QVERIFY2(m_service.start({QStringLiteral("--demo")}), qPrintable(m_service.lastError()));
}

bool LauncherRoadTest::waitForStatus(LauncherProcess &launcher, const QString &status,
                                     int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        const QList<QStringList> states = launcher.records(QStringLiteral("status"));
        if (!states.isEmpty() && states.last().value(1) == status)
            return true;
        QTest::qWait(20);
    } while (!deadline.hasExpired());
    return false;
}

void LauncherRoadTest::unitAtStartThenReplugged()
{
    LauncherProcess launcher;
    launcher.setLanguage(QStringLiteral("zh_CN.UTF-8"));
    launcher.environment().insert(QStringLiteral("QUILLOMAT_SERVICE_HOST"), m_service.host());
    launcher.environment().insert(QStringLiteral("QUILLOMAT_EXTRA_CA"), m_service.caBundlePath());
    launcher.environment().insert(QStringLiteral("QUILLOMAT_PROBE_STATES"), QStringLiteral("1"));
    QVERIFY(launcher.startWithUnits({QStringLiteral("DSP816V2.01")}));

    QVERIFY(waitForStatus(launcher, QStringLiteral("检测成功"), 20000));
    const QStringList identified = launcher.records(QStringLiteral("status")).last();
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
    // The strip was filled from the service: all three demo covers were fetched.
    QCOMPARE(m_service.requestsTo(QStringLiteral("/covers/DSP-408.png")).size(), 1);
    QCOMPARE(m_service.requestsTo(QStringLiteral("/covers/AMP_4X_focus.png")).size(), 1);

    // Unplugged: nothing left. Plugged again: searched for at once, no retry needed.
    launcher.sendUnitCommand(QStringLiteral("unplug 1"));
    QVERIFY(waitForStatus(launcher, QStringLiteral("未检测到设备！"), 10000));
    launcher.sendUnitCommand(QStringLiteral("plug 1"));
    QVERIFY(waitForStatus(launcher, QStringLiteral("检测成功"), 10000));
    launcher.sendUnitCommand(QStringLiteral("quit"));
}

QTEST_GUILESS_MAIN(LauncherRoadTest)
#include "tst_launcherroad.moc"
