// Start-up as a user meets it: real launcher processes, a second start, a crash, a tracer.
#include "tests/support/launcherprocess.h"

#include <QtTest>

class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    void secondStartIsRefusedInTheSystemLanguage_data();
    void secondStartIsRefusedInTheSystemLanguage();
    void crashedInstanceDoesNotLockTheUserOut();
    void startUnderTracerEndsWithoutWindow();
};

static const QString kMainWindowClass = QStringLiteral("MainWindow");

void StartupTest::secondStartIsRefusedInTheSystemLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("english") << "en_US.UTF-8"
                             << "Tip"
                             << "Program hasbeen running!";
    QTest::newRow("spanish") << "es_ES.UTF-8"
                             << "Tip"
                             << "Program hasbeen running!";
    QTest::newRow("chinese") << "zh_CN.UTF-8" << QStringLiteral("提示")
                             << QStringLiteral("应用运行中，请勿重复打开!");
}

void StartupTest::secondStartIsRefusedInTheSystemLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QString, title);
    QFETCH(QString, text);

    LauncherProcess first;
    first.setLanguage(lang);
    QVERIFY(first.start());
    QVERIFY(first.waitForRecord(QStringLiteral("shown"), kMainWindowClass, 15000));

    LauncherProcess second;
    second.setLanguage(lang);
    QVERIFY(second.start());
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);

    const QList<QStringList> seen = second.records();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first(), (QStringList{QStringLiteral("messagebox"), title, text}));
    QVERIFY2(first.isRunning(), "the running instance must not be disturbed");
}

void StartupTest::crashedInstanceDoesNotLockTheUserOut()
{
    LauncherProcess first;
    QVERIFY(first.start());
    QVERIFY(first.waitForRecord(QStringLiteral("shown"), kMainWindowClass, 15000));
    first.kill();

    LauncherProcess next;
    QVERIFY(next.start());
    QVERIFY2(next.waitForRecord(QStringLiteral("shown"), kMainWindowClass, 15000),
             "a launcher killed with SIGKILL left its guard behind");
    QVERIFY(next.isRunning());
}

void StartupTest::startUnderTracerEndsWithoutWindow()
{
    LauncherProcess traced;
    int exitCode = -1;
    QVERIFY2(traced.startTraced(&exitCode, 15000), "traced launcher did not end by itself");
    QCOMPARE(exitCode, 0);
    QVERIFY(traced.records().isEmpty());
}

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
