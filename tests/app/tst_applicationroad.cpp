// From an identified unit (or a clicked tile) to a running model application and back: the real
// window, simulated units, the HTTPS stand-in serving the demo packages, and the demo model
// application as a real process that reports back through the message channel.
#include "app/applicationstore.h"
#include "app/mainwindow.h"
#include "common/appglobals.h"
#include "common/launcherstate.h"
#include "device/datacommunication.h"
#include "device/deviceidentity.h"
#include "device/hidusbtool.h"
#include "device/modellist.h"
#include "platform/processlist.h"
#include "tests/support/modalboxguard.h"
#include "tests/support/servicestandin.h"
#include "tests/support/testpaths.h"
#include "tools/unitsim/preloadrelauncher.h"
#include "tools/unitsim/unitsimulator.h"
#include "ui/mypushbutton.h"
#include "ui/setlanguage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const char *const kDemoModel = "DSP-408";
const char *const kDemoUnit = "DSP408V1.00";
// The stand-in's demo catalogue.
const char *const kDemoModels[] = {"DSP-408", "DSP-816", "AMP 4X"};

// A demo model whose name a program of this user carries, which would count as that model's
// application running; empty when there is none.
QString demoModelRunningElsewhere()
{
    const QString running = platform::runningImageNames();
    for (const char *model : kDemoModels) {
        if (running.contains(QString::fromLatin1(model)))
            return QString::fromLatin1(model);
    }
    return QString();
}

SimUnitConfig demoUnit()
{
    SimUnitConfig config;
    config.versionText = kDemoUnit;
    return config;
}

QSettings jsondata()
{
    return QSettings(AppGlobals::productName(), QStringLiteral("jsondata"));
}

} // namespace

class ApplicationRoadTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstUseDownloadsUnpacksStartsAndComesBack();
    void wrongTokenSearchesAgain();
    void unitRemovedDuringTheRunThenClose();
    void changedPackageAsksFirst();
    void tileStartsTheDemo();
    void demonstrationComesBackToTheIdentifiedUnit();
    void silentExitIsNoticedByTheWatch();
    void closeAfterAReplugAndANewStartShowsTheModel();
    void runningModelProgramIsAnsweredNotWaitedOn();

private:
    void startWindow();
    QList<int> states() const;
    QString status() const;
    QString storePath() const;
    // The demo application's start records, in order.
    QList<QJsonObject> launches() const;
    bool waitForLaunches(int count, int timeoutMs) const;

    ServiceStandIn m_service;
    QTemporaryDir m_dir;
    std::unique_ptr<UnitSimulator> m_units;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QSignalSpy> m_states;
    std::unique_ptr<ModalBoxGuard> m_boxes;
};

void ApplicationRoadTest::initTestCase()
{
    QVERIFY2(m_service.start({QStringLiteral("--demo"), QStringLiteral("--demo-packages"),
                              testpaths::binaryDir() + QStringLiteral("/demo-packages")}),
             qPrintable(m_service.lastError()));
    m_service.exportEnvironment();
    qputenv("QUILLOMAT_DEMOAPP_RECORD", m_dir.filePath(QStringLiteral("launches.jsonl")).toUtf8());
}

void ApplicationRoadTest::init()
{
    SetLanguage::instance()->changeLanguage(AppGlobals::LanguageChinese);
    jsondata().clear();
    QSettings(AppGlobals::productName(), AppGlobals::usbSettingsGroup()).clear();
    QDir(storePath()).removeRecursively();
    QFile::remove(m_dir.filePath(QStringLiteral("launches.jsonl")));
    qputenv("QUILLOMAT_DEMOAPP_DELAY_MS", "800");
    qputenv("QUILLOMAT_DEMOAPP_COMMAND", "close");
    qunsetenv("QUILLOMAT_DEMOAPP_TOKEN");
    m_units.reset(new UnitSimulator);
    QVERIFY(m_units->isValid());
    HID_UsbTool::m_DevicePath.clear();
    HID_UsbTool::m_DeviceIndex = 0;
    DeviceIdentity::m_ModelIdentified = false;
    DeviceIdentity::m_ModelIndex = 0;
    ModelList::Clear();
    m_service.clearRequests();
    // Every box the window opens is answered here or fails the test at once; none waits for a
    // click that never comes.
    m_boxes.reset(new ModalBoxGuard);
    // A demo application of another run on this machine that starts after the wait below holds
    // the unpacking up with this box until it ends, as it would for a user; the road goes on
    // then.
    m_boxes->answer(QStringLiteral("运行中，请关闭"), QMessageBox::Ok);
    // A demo application of another test run (or the demo itself) counts as that model's
    // application running, for this window too: the road would stop at "application is
    // running". Such runs are short; wait for them to end rather than fail by chance.
    QTRY_VERIFY2_WITH_TIMEOUT(demoModelRunningElsewhere().isEmpty(),
                              qPrintable(QStringLiteral("a program named like the demo model %1 "
                                                        "keeps running beside this test")
                                             .arg(demoModelRunningElsewhere())),
                              60000);
}

void ApplicationRoadTest::cleanup()
{
    // Let a demo application still running say its piece to this window, not the next one.
    QTest::qWait(100);
    m_states.reset();
    m_window.reset();
    m_boxes.reset();
    QTRY_COMPARE_WITH_TIMEOUT(DataCommunication::LiveWorkerCount(), 0, 10000);
    m_units.reset();
}

void ApplicationRoadTest::startWindow()
{
    m_window.reset(new MainWindow);
    m_states.reset(new QSignalSpy(m_window.get(), &MainWindow::uiStateChanged));
    m_window->show();
}

QList<int> ApplicationRoadTest::states() const
{
    QList<int> codes;
    for (const QList<QVariant> &args : qAsConst(*m_states))
        codes << args.at(0).toInt();
    return codes;
}

QString ApplicationRoadTest::status() const
{
    return m_window->findChild<QLabel *>(QStringLiteral("label_check_nodevice"))->text();
}

QString ApplicationRoadTest::storePath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/KV_DSP_APP/");
}

QList<QJsonObject> ApplicationRoadTest::launches() const
{
    QList<QJsonObject> out;
    QFile file(m_dir.filePath(QStringLiteral("launches.jsonl")));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (record.value(QStringLiteral("event")).toString() == QLatin1String("started"))
                out << record;
        }
    }
    return out;
}

bool ApplicationRoadTest::waitForLaunches(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // A box nobody expected has failed the test already: no use waiting on.
    while (launches().size() < count && !deadline.hasExpired() && !QTest::currentTestFailed())
        QTest::qWait(20);
    return launches().size() >= count;
}

void ApplicationRoadTest::firstUseDownloadsUnpacksStartsAndComesBack()
{
    m_units->addUnit(demoUnit());
    startWindow();
    auto *store = m_window->findChild<ApplicationStore *>();
    QSignalSpy removed(store, &ApplicationStore::packageRemoved);
    QVERIFY(waitForLaunches(1, 30000));

    // Detected, identified, downloaded with progress, unpacked, starting.
    const QList<int> seen = states();
    QList<int> expected{LauncherState::Detecting, LauncherState::Identified,
                        LauncherState::Downloading, LauncherState::DownloadDone,
                        LauncherState::Starting};
    int at = 0;
    for (int code : seen) {
        if (at < expected.size() && code == expected.at(at))
            ++at;
    }
    QStringList seenText;
    for (int code : seen)
        seenText << QString::number(code);
    QVERIFY2(at == expected.size(), qPrintable(seenText.join(QLatin1Char(','))));
    QVERIFY(m_window->isHidden());
    // The record names the installed package; the program is in the store.
    const QJsonObject record =
        QJsonDocument::fromJson(
            jsondata().value(QString::fromLatin1(kDemoModel)).toString().toUtf8())
            .object();
    QCOMPARE(record.value(QStringLiteral("uuid")).toString(),
             QStringLiteral("8f14e45f-ceea-4d7a-b4c2-9a0d3c5e0001"));
    QVERIFY(
        QFileInfo(storePath() + QLatin1String(kDemoModel) + QStringLiteral(".exe")).isExecutable());
    // The download was reported with this machine's identity.
    QCOMPARE(m_service.requestsTo(QStringLiteral("/api/v1/machine/saveDownloadLog")).size(), 1);

    // The application got the title, the mode and a token.
    const QJsonArray args = launches().first().value(QStringLiteral("arguments")).toArray();
    QCOMPARE(args.size(), 3);
    QCOMPARE(args.at(0).toString(), AppGlobals::windowTitle());
    QCOMPARE(args.at(1).toString(), QStringLiteral("autolink"));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                .match(args.at(2).toString())
                .hasMatch());

    // The package goes one second after unpacking.
    QVERIFY(removed.count() > 0 || removed.wait(5000));
    QCOMPARE(removed.first().at(1).toBool(), true);
    QVERIFY(!QFile::exists(removed.first().at(0).toString()));

    // "close" with the right token: back, showing the model.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("当前设备型号为DSP-408"), 5000);
}

void ApplicationRoadTest::wrongTokenSearchesAgain()
{
    qputenv("QUILLOMAT_DEMOAPP_TOKEN", "0123456789abcdef0123456789abcdef");
    m_units->addUnit(demoUnit());
    startWindow();
    QVERIFY(waitForLaunches(1, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);
    m_states->clear();
    QElapsedTimer clock;
    clock.start();
    // A new search, one second later, identifies the unit again. The clock starts only once the
    // test has seen the window back, which on a loaded machine can be well after the search's
    // timer started: the lower bound tells a delayed search from an immediate one, no more.
    QTRY_VERIFY_WITH_TIMEOUT(states().contains(LauncherState::Identified), 10000);
    QVERIFY2(clock.elapsed() >= 700, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!states().contains(LauncherState::CurrentModel));
}

void ApplicationRoadTest::unitRemovedDuringTheRunThenClose()
{
    qputenv("QUILLOMAT_DEMOAPP_DELAY_MS", "2500");
    const int unit = m_units->addUnit(demoUnit());
    startWindow();
    QVERIFY(waitForLaunches(1, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isHidden(), 5000);
    QVERIFY(m_units->unplug(unit));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);
    QTest::qWait(1500);
    QCOMPARE(status(), QStringLiteral("未检测到设备！"));
}

void ApplicationRoadTest::changedPackageAsksFirst()
{
    m_units->addUnit(demoUnit());
    // An older installation: program present, record naming another package.
    startWindow();
    QVERIFY(waitForLaunches(1, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("当前设备型号为DSP-408"), 10000);
    QJsonObject record = QJsonDocument::fromJson(
                             jsondata().value(QString::fromLatin1(kDemoModel)).toString().toUtf8())
                             .object();
    record.insert(QStringLiteral("uuid"), QStringLiteral("an-older-package"));
    jsondata().setValue(QString::fromLatin1(kDemoModel),
                        QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    const int packagesBefore = m_service.requestsTo(QStringLiteral("/packages/DSP-408.zip")).size();

    auto *store = m_window->findChild<ApplicationStore *>();
    QStringList asked;
    bool answer = false;
    store->setQuestion([&asked, &answer](const QString &title, const QString &) {
        asked << title;
        return answer;
    });

    // The application said "close" and is on its way out; another start before it has gone would
    // be refused as already running (a slow exit, as under a sanitizer, shows it).
    const QString program = QString::fromLatin1(kDemoModel) + QStringLiteral(".exe");
    QTRY_VERIFY_WITH_TIMEOUT(!platform::runningImageNames().contains(program), 15000);

    // No: starts what is installed, and is not asked again during this run.
    m_window->openApplication(true);
    QVERIFY(waitForLaunches(2, 10000));
    QCOMPARE(asked, QStringList{QStringLiteral("软件更新：DSP-408")});
    QCOMPARE(m_service.requestsTo(QStringLiteral("/packages/DSP-408.zip")).size(), packagesBefore);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!platform::runningImageNames().contains(program), 15000);
    m_window->openApplication(true);
    QVERIFY(waitForLaunches(3, 10000));
    QCOMPARE(asked.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);

    // Yes (in a run that has not declined): the package is fetched and installed again.
    m_window.reset();
    jsondata().setValue(QString::fromLatin1(kDemoModel),
                        QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    startWindow();
    store = m_window->findChild<ApplicationStore *>();
    answer = true;
    store->setQuestion([&asked, &answer](const QString &title, const QString &) {
        asked << title;
        return answer;
    });
    QVERIFY(waitForLaunches(4, 30000));
    QCOMPARE(asked.size(), 2);
    QCOMPARE(m_service.requestsTo(QStringLiteral("/packages/DSP-408.zip")).size(),
             packagesBefore + 1);
    QCOMPARE(QJsonDocument::fromJson(
                 jsondata().value(QString::fromLatin1(kDemoModel)).toString().toUtf8())
                 .object()
                 .value(QStringLiteral("uuid"))
                 .toString(),
             QStringLiteral("8f14e45f-ceea-4d7a-b4c2-9a0d3c5e0001"));
}

void ApplicationRoadTest::tileStartsTheDemo()
{
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未检测到设备！"), 15000);
    QList<myPushButton *> tiles;
    for (myPushButton *b : m_window->findChildren<myPushButton *>()) {
        if (!b->accessibleName().isEmpty())
            tiles << b;
    }
    QCOMPARE(tiles.size(), 3);
    QTest::mouseClick(tiles.at(1), Qt::LeftButton);
    QVERIFY(!tiles.at(1)->isEnabled());
    QVERIFY(waitForLaunches(1, 30000));
    const QJsonArray args = launches().first().value(QStringLiteral("arguments")).toArray();
    QCOMPARE(args.at(1).toString(), QStringLiteral("demo"));
    QVERIFY(QFile::exists(storePath() + QStringLiteral("DSP-816.exe")));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tiles.at(1)->isEnabled(), 5000);
    // Back to what it showed: no device, never the demonstrated model as the connected one.
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未检测到设备！"), 5000);
    QVERIFY(!states().contains(LauncherState::CurrentModel));
}

void ApplicationRoadTest::demonstrationComesBackToTheIdentifiedUnit()
{
    m_units->addUnit(demoUnit());
    startWindow();
    QVERIFY(waitForLaunches(1, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("当前设备型号为DSP-408"), 10000);

    // Another model's demonstration from its tile, while the unit stays identified.
    myPushButton *other = nullptr;
    for (myPushButton *b : m_window->findChildren<myPushButton *>()) {
        if (b->accessibleName() == QLatin1String("DSP-816"))
            other = b;
    }
    QVERIFY(other);
    m_states->clear();
    QTest::mouseClick(other, Qt::LeftButton);
    QVERIFY(waitForLaunches(2, 30000));
    QCOMPARE(launches().at(1).value(QStringLiteral("arguments")).toArray().at(1).toString(),
             QStringLiteral("demo"));
    QTRY_VERIFY_WITH_TIMEOUT(states().contains(LauncherState::CurrentModel), 10000);
    QVERIFY(m_window->isVisible());
    // The unit's model again, at once: no search in between.
    QCOMPARE(status(), QStringLiteral("当前设备型号为DSP-408"));
    QVERIFY(!states().contains(LauncherState::Detecting));
}

void ApplicationRoadTest::silentExitIsNoticedByTheWatch()
{
    qputenv("QUILLOMAT_DEMOAPP_COMMAND", "none");
    qputenv("QUILLOMAT_DEMOAPP_DELAY_MS", "200");
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未检测到设备！"), 15000);
    DeviceIdentity::m_ModelIndex = 2;
    m_window->openApplication(false);
    QVERIFY(waitForLaunches(1, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isHidden(), 5000);
    QElapsedTimer clock;
    clock.start();
    // No message: the next watch tick sees no application and brings the window back.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);
    QVERIFY(clock.elapsed() < 6000);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未检测到设备！"), 5000);
}

void ApplicationRoadTest::closeAfterAReplugAndANewStartShowsTheModel()
{
    // The unit was unplugged and plugged in again since an earlier start; the new start begins
    // a new run, so its "close" brings back the model, not a search that starts the
    // application the user has just closed.
    qputenv("QUILLOMAT_DEMOAPP_DELAY_MS", "1500");
    const int unit = m_units->addUnit(demoUnit());
    startWindow();
    QVERIFY(waitForLaunches(1, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("当前设备型号为DSP-408"), 10000);
    QVERIFY(m_units->unplug(unit));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未检测到设备！"), 10000);
    QVERIFY(m_units->plug(unit));
    QVERIFY(waitForLaunches(2, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isHidden(), 5000);
    m_states->clear();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("当前设备型号为DSP-408"), 5000);
    // Long enough for a search and the 300 ms to a start.
    QTest::qWait(2500);
    QCOMPARE(launches().size(), 2);
    QCOMPARE(states(), QList<int>{LauncherState::CurrentModel});
}

void ApplicationRoadTest::runningModelProgramIsAnsweredNotWaitedOn()
{
    // A program of this user named like the model (another run of the demo, or of this test)
    // holds up the unpacking with a box every half second until it ends. Here the window says
    // so through real message boxes, which the guard answers by the rule every test of this
    // road has; the road goes on once the program has gone.
    m_units->addUnit(demoUnit());
    startWindow();
    auto *store = m_window->findChild<ApplicationStore *>();
    int asked = 0;
    store->setRunningCheck(
        [&asked](const QString &name) { return ++asked <= 3 ? name : QString(); });
    QVERIFY(waitForLaunches(1, 30000));
    QVERIFY(m_boxes->answered().size() >= 3);
    QVERIFY2(m_boxes->answered().first().contains(QStringLiteral("应用DSP-408运行中，请关闭")),
             qPrintable(m_boxes->answered().first()));
    QVERIFY(m_boxes->unexpected().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);
}

int main(int argc, char **argv)
{
    if (!PreloadRelauncher::ensurePreloaded(argc, argv))
        return 1;
    QApplication app(argc, argv);
    ApplicationRoadTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_applicationroad.moc"
