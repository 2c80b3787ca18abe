// Starting and watching model applications with real processes: the demo model application,
// copied into a store folder under a model's program name, and the message channel it reports to.
#include "app/applicationlauncher.h"
#include "app/applicationmessage.h"
#include "common/appglobals.h"
#include "device/modellist.h"
#include "online/catalogueentry.h"
#include "platform/appmessagechannel.h"
#include "tests/support/testpaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <signal.h>

namespace {

QJsonObject catalogueEntry(const QString &macName, const QString &uuid = QStringLiteral("u-1"))
{
    return {{QStringLiteral("macName"), macName},
            {QStringLiteral("mcuVersion"), macName + QStringLiteral("V1")},
            {QStringLiteral("pcUrl"), QStringLiteral("https://127.0.0.1/packages/x.zip")},
            {QStringLiteral("version"), QStringLiteral("V1.0.0")},
            {QStringLiteral("uuid"), uuid}};
}

void setModels(const QStringList &names)
{
    QVector<ModelList::Record> records;
    for (const QString &name : names) {
        ModelList::Record record;
        record.entry = catalogueEntry(name);
        record.macName = name;
        record.mcuVersion = CatalogueEntry::mcuVersion(record.entry);
        record.pcUrl = CatalogueEntry::pcUrl(record.entry);
        records.append(record);
    }
    ModelList::Replace(records);
}

// Model names no other process on the machine carries.
QString uniqueModel(const char *stem)
{
    return QString::fromLatin1(stem) +
           QString::number(QRandomGenerator::global()->bounded(1000000));
}

} // namespace

class TestApplicationLauncher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tokenIsDerivedFromTheEntry();
    void launchesDetectedUnitsApplication();
    void tileLaunchPassesDemo();
    void watchBringsTheWindowBackWhenTheApplicationEnds();
    void applicationExitingAtOnce();
    void refusesWhileAnotherCatalogueApplicationRuns();
    void substringAndOrderRules();
    void namesThatCannotBeProgramsNeverMatch();
    void launchFailures_data();
    void launchFailures();

private:
    // The demo application installed as "<macName>.exe", without any execute bit, as a package
    // made on Windows leaves it.
    QString install(const QString &macName);
    QList<QJsonObject> records() const;
    QJsonObject startRecordOf(const QString &program) const;
    void stopAll();

    QScopedPointer<QTemporaryDir> m_store;
    QString m_record;
    QList<qint64> m_started;
    AppMessageChannel m_channel;
    QTimer m_watch;
};

void TestApplicationLauncher::initTestCase()
{
    // A runtime folder of its own, inherited by the started applications: their messages come
    // here and never to a launcher that happens to run beside the test.
    static QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // The started applications report to this test as they would to the launcher window.
    QVERIFY2(m_channel.listen(AppGlobals::windowTitle()), qPrintable(m_channel.errorString()));
}

void TestApplicationLauncher::init()
{
    m_store.reset(new QTemporaryDir);
    QVERIFY(m_store->isValid());
    m_record = m_store->filePath(QStringLiteral("launches.jsonl"));
    qputenv("QUILLOMAT_DEMOAPP_RECORD", QFile::encodeName(m_record));
    qputenv("QUILLOMAT_DEMOAPP_DELAY_MS", "60000");
    qputenv("QUILLOMAT_DEMOAPP_COMMAND", "close");
    m_watch.stop();
}

void TestApplicationLauncher::cleanup()
{
    stopAll();
    ModelList::Clear();
}

void TestApplicationLauncher::stopAll()
{
    // Only real ids: kill(0) would end this test's whole process group.
    for (qint64 pid : qAsConst(m_started)) {
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
    }
    m_started.clear();
}

QString TestApplicationLauncher::install(const QString &macName)
{
    const QString program = m_store->filePath(macName + QStringLiteral(".exe"));
    if (!QFile::copy(testpaths::binaryDir() + QStringLiteral("/bin/quillomat-demoapp"), program))
        return QString();
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner);
    return program;
}

QList<QJsonObject> TestApplicationLauncher::records() const
{
    QList<QJsonObject> all;
    QFile file(m_record);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                all.append(QJsonDocument::fromJson(line).object());
    }
    return all;
}

QJsonObject TestApplicationLauncher::startRecordOf(const QString &program) const
{
    for (const QJsonObject &record : records())
        if (record.value(QStringLiteral("event")) == QLatin1String("started") &&
            record.value(QStringLiteral("program")) == program)
            return record;
    return QJsonObject();
}

void TestApplicationLauncher::tokenIsDerivedFromTheEntry()
{
    const QJsonObject entry = catalogueEntry(QStringLiteral("DSP-408"));
    const QString token = ApplicationLauncher::applicationToken(entry);
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(token).hasMatch(),
             qPrintable(token));
    // The same entry, even as text with its keys in another order, gives the same token.
    const QJsonObject reordered =
        QJsonDocument::fromJson(
            R"({"uuid":"u-1","version":"V1.0.0","pcUrl":"https://127.0.0.1/packages/x.zip",
            "mcuVersion":"DSP-408V1","macName":"DSP-408"})")
            .object();
    QCOMPARE(ApplicationLauncher::applicationToken(reordered), token);
    // Another entry, or the same model in another release, gives another.
    QVERIFY(ApplicationLauncher::applicationToken(catalogueEntry(QStringLiteral("DSP-816"))) !=
            token);
    QVERIFY(ApplicationLauncher::applicationToken(
                catalogueEntry(QStringLiteral("DSP-408"), QStringLiteral("u-2"))) != token);
}

void TestApplicationLauncher::launchesDetectedUnitsApplication()
{
    const QString model = uniqueModel("LaunchModel");
    setModels({model});
    const QString program = install(model);
    QVERIFY(!program.isEmpty());
    QVERIFY(!(QFile::permissions(program) & QFile::ExeOwner));
    qputenv("QUILLOMAT_DEMOAPP_DELAY_MS", "200");

    ApplicationLauncher launcher(&m_watch);
    QSignalSpy launched(&launcher, &ApplicationLauncher::launched);
    QSignalSpy failed(&launcher, &ApplicationLauncher::launchFailed);
    QSignalSpy messages(&m_channel, &AppMessageChannel::messageReceived);
    const QJsonObject entry = catalogueEntry(model);
    launcher.launchApplication(program, true, entry);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(launched.size(), 1);
    m_started.append(launcher.lastProcessId());
    QVERIFY(m_watch.isActive());
    QVERIFY(QFile::permissions(program) & QFile::ExeOwner);
    QCOMPARE(launcher.appToken(), ApplicationLauncher::applicationToken(entry));

    // The application got title, mode and token, and answers with the token.
    QVERIFY(messages.wait(15000));
    const QJsonObject start = startRecordOf(program);
    QCOMPARE(
        start.value(QStringLiteral("arguments")).toArray(),
        QJsonArray({AppGlobals::windowTitle(), QStringLiteral("autolink"), launcher.appToken()}));
    QCOMPARE(start.value(QStringLiteral("pid")).toVariant().toLongLong(), launcher.lastProcessId());
    // No working folder is chosen for it: it inherits the launcher's.
    QCOMPARE(start.value(QStringLiteral("cwd")).toString(), QDir::currentPath());
    const ApplicationMessage message =
        ApplicationMessage::parse(messages.at(0).at(0).toByteArray());
    QCOMPARE(message.token(), launcher.appToken());
    QCOMPARE(message.command(), ApplicationMessage::Command::Close);
}

void TestApplicationLauncher::tileLaunchPassesDemo()
{
    const QString model = uniqueModel("TileModel");
    setModels({model});
    const QString program = install(model);
    ApplicationLauncher launcher(&m_watch);
    QSignalSpy launched(&launcher, &ApplicationLauncher::launched);
    launcher.launchApplication(program, false, catalogueEntry(model));
    QCOMPARE(launched.size(), 1);
    m_started.append(launcher.lastProcessId());
    QTRY_VERIFY_WITH_TIMEOUT(!startRecordOf(program).isEmpty(), 15000);
    QCOMPARE(startRecordOf(program).value(QStringLiteral("arguments")).toArray().at(1).toString(),
             QStringLiteral("demo"));
}

void TestApplicationLauncher::watchBringsTheWindowBackWhenTheApplicationEnds()
{
    const QString model = uniqueModel("WatchModel");
    setModels({model});
    const QString program = install(model);
    ApplicationLauncher launcher(&m_watch);
    connect(&m_watch, &QTimer::timeout, &launcher, &ApplicationLauncher::checkThisHideShow);
    QSignalSpy ended(&launcher, &ApplicationLauncher::applicationsEnded);
    // When each tick came, counted from the start. A tick may come up to 5% early (a coarse
    // timer) and late by whatever a loaded machine or a sanitizer build holds the event loop
    // up; the bounds allow 2 s of that and still tell 3 s from 1 s or 5 s.
    QElapsedTimer clock;
    QList<qint64> ticks;
    QObject scope;
    connect(&m_watch, &QTimer::timeout, &scope, [&ticks, &clock] { ticks << clock.elapsed(); });
    clock.start();
    launcher.launchApplication(program, true, catalogueEntry(model));
    m_started.append(launcher.lastProcessId());
    QTRY_VERIFY_WITH_TIMEOUT(!launcher.findRunningApp(QString()).isEmpty(), 15000);

    // While it runs, a tick changes nothing; one comes every three seconds.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 2, 20000);
    QCOMPARE(ended.size(), 0);
    QVERIFY(m_watch.isActive());
    const qint64 first = ticks.at(0);
    const qint64 second = ticks.at(1) - ticks.at(0);
    QVERIFY2(first >= 2800 && first <= 5000, qPrintable(QString::number(first)));
    QVERIFY2(second >= 2800 && second <= 5000, qPrintable(QString::number(second)));

    // It ends without a word: the next tick notices and the watch stops.
    clock.restart();
    stopAll();
    QVERIFY(ended.wait(15000));
    QVERIFY2(clock.elapsed() <= 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!m_watch.isActive());
    QCOMPARE(ended.size(), 1);
}

void TestApplicationLauncher::applicationExitingAtOnce()
{
    // A program that ends right after its start is still a successful start; the watch brings
    // the window back at its first tick.
    const QString model = uniqueModel("QuickModel");
    setModels({model});
    const QString program = install(model);
    qputenv("QUILLOMAT_DEMOAPP_DELAY_MS", "0");
    qputenv("QUILLOMAT_DEMOAPP_COMMAND", "none");
    ApplicationLauncher launcher(&m_watch);
    connect(&m_watch, &QTimer::timeout, &launcher, &ApplicationLauncher::checkThisHideShow);
    QSignalSpy launched(&launcher, &ApplicationLauncher::launched);
    QSignalSpy ended(&launcher, &ApplicationLauncher::applicationsEnded);
    launcher.launchApplication(program, true, catalogueEntry(model));
    QCOMPARE(launched.size(), 1);
    QVERIFY(ended.wait(15000));
    QVERIFY(!m_watch.isActive());
    QTRY_VERIFY_WITH_TIMEOUT(records().size() == 2, 5000); // started, ended silently
}

void TestApplicationLauncher::refusesWhileAnotherCatalogueApplicationRuns()
{
    const QString first = uniqueModel("FirstModel");
    const QString second = uniqueModel("SecondModel");
    setModels({first, second});
    const QString firstProgram = install(first);
    const QString secondProgram = install(second);

    ApplicationLauncher launcher(&m_watch);
    QSignalSpy launched(&launcher, &ApplicationLauncher::launched);
    QSignalSpy refused(&launcher, &ApplicationLauncher::alreadyRunning);
    launcher.launchApplication(firstProgram, false, catalogueEntry(first));
    QCOMPARE(launched.size(), 1);
    m_started.append(launcher.lastProcessId());
    QTRY_COMPARE_WITH_TIMEOUT(launcher.findRunningApp(QString()), first, 15000);
    m_watch.stop();

    launcher.launchApplication(secondProgram, false, catalogueEntry(second));
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.at(0).at(0).toString(), first);
    QCOMPARE(launcher.runningAppName(), first);
    QCOMPARE(launched.size(), 1);
    QVERIFY(!m_watch.isActive());
    QVERIFY(startRecordOf(secondProgram).isEmpty());
    QVERIFY(!(QFile::permissions(secondProgram) & QFile::ExeOwner)); // not even prepared
}

void TestApplicationLauncher::substringAndOrderRules()
{
    const QString base = uniqueModel("Sub");
    // A program whose name merely contains a model's name counts as that model's application.
    const QString program = install(QStringLiteral("X") + base + QStringLiteral("-pro"));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    QProcess running;
    running.start(program,
                  {AppGlobals::windowTitle(), QStringLiteral("demo"), QStringLiteral("t")});
    QVERIFY(running.waitForStarted());
    m_started.append(running.processId());

    ApplicationLauncher launcher(&m_watch);
    setModels({QStringLiteral("Unrelated") + base, base + QStringLiteral(".exe"), base});
    // The first model in list order that matches names the application, without ".exe".
    QTRY_COMPARE_WITH_TIMEOUT(launcher.findRunningApp(QString()), base, 15000);
    setModels({base, QStringLiteral("X") + base});
    QCOMPARE(launcher.findRunningApp(QString()), base);
    setModels({QStringLiteral("X") + base, base});
    QCOMPARE(launcher.findRunningApp(QString()), QStringLiteral("X") + base);
    // Matching is case-sensitive.
    setModels({base.toUpper()});
    QCOMPARE(launcher.findRunningApp(QString()), QString());
    // A name given outright is found the same way.
    QCOMPARE(launcher.findRunningApp(base), base);
    QCOMPARE(launcher.findRunningApp(base.toLower()), QString());

    running.kill();
    running.waitForFinished();
    setModels({base});
    QTRY_COMPARE_WITH_TIMEOUT(launcher.findRunningApp(QString()), QString(), 15000);
}

void TestApplicationLauncher::namesThatCannotBeProgramsNeverMatch()
{
    ApplicationLauncher launcher(&m_watch);
    const QString running = uniqueModel("Running");
    const QString program = m_store->filePath(running);
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QProcess process;
    process.start(program, {QStringLiteral("60")});
    QVERIFY(process.waitForStarted());
    m_started.append(process.processId());
    // ... a real name of a running program is found ...
    QTRY_COMPARE_WITH_TIMEOUT(launcher.findRunningApp(running), running, 15000);
    // ... while an empty "macName", which occurs in every process list, and "/" and "..", which
    // occur in many, never are. Taken as found, the empty name would also hide the running
    // application listed after it.
    setModels({QString(), QStringLiteral("/"), QStringLiteral(".."), QStringLiteral("a\nb")});
    QCOMPARE(launcher.findRunningApp(QString()), QString());
    setModels({QString(), QStringLiteral("\n"), running});
    QCOMPARE(launcher.findRunningApp(QString()), running);
    QCOMPARE(launcher.findRunningApp(QStringLiteral("/")), QString());
    QCOMPARE(launcher.findRunningApp(QStringLiteral("..")), QString());
    QCOMPARE(launcher.findRunningApp(QStringLiteral("\n")), QString());
    process.kill();
    process.waitForFinished();
}

void TestApplicationLauncher::launchFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing program") << QStringLiteral("missing");
    QTest::newRow("folder in its place") << QStringLiteral("folder");
    QTest::newRow("not a program") << QStringLiteral("garbage");
    QTest::newRow("missing store folder") << QStringLiteral("nostore");
}

void TestApplicationLauncher::launchFailures()
{
    QFETCH(QString, kind);
    const QString model = uniqueModel("FailModel");
    setModels({model});
    QString program = m_store->filePath(model + QStringLiteral(".exe"));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(program));
    } else if (kind == QLatin1String("garbage")) {
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x7f'));
    } else if (kind == QLatin1String("nostore")) {
        program = m_store->filePath(QStringLiteral("gone/") + model + QStringLiteral(".exe"));
    }

    ApplicationLauncher launcher(&m_watch);
    QSignalSpy launched(&launcher, &ApplicationLauncher::launched);
    QSignalSpy failed(&launcher, &ApplicationLauncher::launchFailed);
    launcher.launchApplication(program, true, catalogueEntry(model));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(launched.size(), 0);
    QVERIFY(!m_watch.isActive());
    QCOMPARE(launcher.lastProcessId(), qint64(0));
}

QTEST_MAIN(TestApplicationLauncher)
#include "tst_applicationlauncher.moc"
