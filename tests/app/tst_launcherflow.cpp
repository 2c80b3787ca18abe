// The launcher's road from the catalogue to an identified unit, with the real window, simulated
// units on a umockdev testbed and the HTTPS stand-in of the vendor service.
#include "app/launchercontroller.h"
#include "app/mainwindow.h"
#include "common/appglobals.h"
#include "common/launcherstate.h"
#include "device/datacommunication.h"
#include "device/deviceidentity.h"
#include "device/hidusbtool.h"
#include "device/modellist.h"
#include "online/checkupgrade.h"
#include "tests/support/modalboxguard.h"
#include "tests/support/servicestandin.h"
#include "tools/unitsim/preloadrelauncher.h"
#include "tools/unitsim/unitsimulator.h"
#include "ui/mypushbutton.h"
#include "ui/setlanguage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

// From a window's start to the end of its first search: a few seconds in a plain build, most of
// them the catalogue exchange and the second before the search. A sanitizer build on a loaded
// two-core machine takes several times that for the first window of the process.
#ifdef QUILLOMAT_SANITIZED_BUILD
constexpr int kFirstSearchMs = 60000;
#else
constexpr int kFirstSearchMs = 15000;
#endif

// A unit is matched by the first eight characters of its version text: "DSP408V1.00" is the
// "DSP-408", "AMP4XV10.1" the "AMP".
QString mcuVersionOf(const QString &name)
{
    return name == QLatin1String("AMP") ? QStringLiteral("AMP4XV10") : QStringLiteral("DSP408V1");
}

QJsonObject catalogueOf(const QStringList &names)
{
    QJsonArray models;
    for (const QString &name : names)
        models.append(QJsonObject{{QStringLiteral("macName"), name},
                                  {QStringLiteral("mcuVersion"), mcuVersionOf(name)},
                                  {QStringLiteral("pcUrl"), QStringLiteral("https://h/p.zip")}});
    return QJsonObject{{QStringLiteral("code"), 200},
                       {QStringLiteral("data"), QJsonObject{{QStringLiteral("macList"), models}}}};
}

SimUnitConfig unitSaying(const QByteArray &text)
{
    SimUnitConfig config;
    config.versionText = text;
    return config;
}

// Every debug line of the process, so a test can see what the window decided.
QStringList g_debugLines;
QtMessageHandler g_previousHandler = nullptr;
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_debugLines << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

int linesContaining(const QString &text)
{
    int n = 0;
    for (const QString &line : qAsConst(g_debugLines))
        n += line.contains(text) ? 1 : 0;
    return n;
}

} // namespace

class LauncherFlowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void supportedUnitAtStartIsIdentified();
    void noUnitThenRetryThenPlug();
    void unidentifiableUnits_data();
    void unidentifiableUnits();
    void englishRetryReopensTheApplication();
    void noModelsThenArrivalEndsNotSupported();
    void offlineStartUsesTheCache();
    void unplugDuringIdentificationShowsNoUnit();
    void lateSignalOfAnEarlierWorkerIsIgnored();
    void removalOfAnotherDeviceChangesNothing();
    void closingTheWindowMidRunEndsTheRunFirst();
    void firstSearchComesOneSecondAfterTheCatalogue();
    void messageSearchesAgainOneSecondLater_data();
    void messageSearchesAgainOneSecondLater();
    void unitRefusedByItsApplicationIsNotStartedAgainByItself();

private:
    void startWindow();
    QString status() const;
    QString hint() const;
    QPushButton *retry() const;
    LauncherController *controller() const;
    QList<int> states() const;
    // Milliseconds from `clock` to the first state `code` the controller asks for from now on;
    // -1 when none comes within 10 s.
    qint64 msUntilState(int code, const QElapsedTimer &clock);

    ServiceStandIn m_service;
    std::unique_ptr<UnitSimulator> m_units;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QSignalSpy> m_states;
    std::unique_ptr<ModalBoxGuard> m_boxes;
};

void LauncherFlowTest::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    m_service.exportEnvironment();
    g_previousHandler = qInstallMessageHandler(recordMessage);
}

void LauncherFlowTest::init()
{
    SetLanguage::instance()->changeLanguage(AppGlobals::LanguageChinese);
    QSettings(AppGlobals::productName(), QStringLiteral("jsondata")).clear();
    QSettings(AppGlobals::productName(), AppGlobals::usbSettingsGroup()).clear();
    QVERIFY(
        m_service.putCatalogue(catalogueOf({QStringLiteral("DSP-408"), QStringLiteral("AMP")})));
    m_units.reset(new UnitSimulator);
    QVERIFY(m_units->isValid());
    HID_UsbTool::m_DevicePath.clear();
    HID_UsbTool::m_DeviceIndex = 0;
    DeviceIdentity::m_ModelIdentified = false;
    DeviceIdentity::m_ModelIndex = 0;
    ModelList::Clear();
    g_debugLines.clear();
    m_boxes.reset(new ModalBoxGuard);
}

void LauncherFlowTest::cleanup()
{
    m_states.reset();
    m_window.reset();
    m_boxes.reset();
    // The run of a destroyed window must be gone before the next test's testbed appears.
    QTRY_COMPARE_WITH_TIMEOUT(DataCommunication::LiveWorkerCount(), 0, 10000);
    m_units.reset();
}

void LauncherFlowTest::startWindow()
{
    m_window.reset(new MainWindow);
    m_states.reset(new QSignalSpy(controller(), &LauncherController::stateRequested));
    m_window->show();
}

LauncherController *LauncherFlowTest::controller() const
{
    return m_window->findChild<LauncherController *>();
}

QString LauncherFlowTest::status() const
{
    return m_window->findChild<QLabel *>(QStringLiteral("label_check_nodevice"))->text();
}

QString LauncherFlowTest::hint() const
{
    auto *label = m_window->findChild<QLabel *>(QStringLiteral("label_nodevice_ties"));
    return label->isVisibleTo(m_window.get()) ? label->text() : QString();
}

QPushButton *LauncherFlowTest::retry() const
{
    return m_window->findChild<QPushButton *>(QStringLiteral("QBtn_RetryLink"));
}

QList<int> LauncherFlowTest::states() const
{
    QList<int> codes;
    for (const QList<QVariant> &args : qAsConst(*m_states))
        codes << args.at(0).toInt();
    return codes;
}

qint64 LauncherFlowTest::msUntilState(int code, const QElapsedTimer &clock)
{
    qint64 at = -1;
    QObject scope;
    connect(controller(), &LauncherController::stateRequested, &scope,
            [&at, &clock, code](int requested) {
                if (requested == code && at < 0)
                    at = clock.elapsed();
            });
    QDeadlineTimer deadline(10000);
    while (at < 0 && !deadline.hasExpired())
        QTest::qWait(5);
    return at;
}

void LauncherFlowTest::supportedUnitAtStartIsIdentified()
{
    const int unit = m_units->addUnit(unitSaying("AMP4XV10.1"));
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("检测成功"), kFirstSearchMs);
    QCOMPARE(hint(), QStringLiteral("设备型号AMP应用启动中，请稍后"));
    QCOMPARE(states(), (QList<int>{LauncherState::Detecting, LauncherState::Identified}));
    QCOMPARE(DeviceIdentity::m_ModelIndex.load(), 1);
    QVERIFY(!m_units->receivedReports(unit).isEmpty());
    // The unit is let go at once so that the model application can open it.
    QVERIFY(!HID_UsbTool::m_DeviceOpen);
    QVERIFY(!HID_UsbTool::m_WorkerActive);
    QTRY_COMPARE_WITH_TIMEOUT(linesContaining(QStringLiteral("openApplication true")), 1, 5000);
    QVERIFY(g_debugLines.indexOf(QRegularExpression(QStringLiteral(".*CloseUSB.*"))) <
            g_debugLines.indexOf(QRegularExpression(QStringLiteral("openApplication true.*"))));
    // The strip shows the catalogue.
    QCOMPARE(m_window->findChildren<myPushButton *>().size() - 2, 2); // minus the title buttons
}

void LauncherFlowTest::noUnitThenRetryThenPlug()
{
    const int unit = m_units->addUnit(unitSaying("DSP408V1.00"), false);
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未检测到设备！"), kFirstSearchMs);
    QVERIFY(retry()->isVisibleTo(m_window.get()));
    QCOMPARE(retry()->text(), QStringLiteral("重试"));

    // Retry: detecting at once, the search itself one second later.
    // A coarse timer may fire up to 5% early; the upper bound leaves 1.5 s for a loaded machine
    // or a sanitizer build and still tells one second from three.
    m_states->clear();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(retry(), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("正在检测设备"));
    const qint64 searched = msUntilState(LauncherState::NoUnit, clock);
    QVERIFY2(searched >= 950 && searched <= 2500, qPrintable(QString::number(searched)));
    QCOMPARE(status(), QStringLiteral("未检测到设备！"));

    // A unit plugged in is searched for at once.
    clock.restart();
    QVERIFY(m_units->plug(unit));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("检测成功"), 10000);
    QCOMPARE(hint(), QStringLiteral("设备型号DSP-408应用启动中，请稍后"));
}

void LauncherFlowTest::unidentifiableUnits_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<QList<bool>>("asked");
    // The search compares with one less than the number of units: two units end after the first.
    QTest::newRow("one") << 1 << QList<bool>{true};
    QTest::newRow("two") << 2 << QList<bool>{true, false};
    QTest::newRow("three") << 3 << QList<bool>{true, true, false};
}

void LauncherFlowTest::unidentifiableUnits()
{
    QFETCH(int, units);
    QFETCH(QList<bool>, asked);
    for (int i = 0; i < units; ++i)
        m_units->addUnit(unitSaying("NOSUCHMODEL"));
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("设备不支持"), 20000);
    QCOMPARE(retry()->text(), QStringLiteral("重新检测"));
    for (int i = 0; i < units; ++i)
        QCOMPARE(!m_units->receivedReports(i).isEmpty(), asked.at(i));
    QCOMPARE(HID_UsbTool::m_DeviceIndex, 0);
    QCOMPARE(linesContaining(QStringLiteral("openApplication")), 0);
}

void LauncherFlowTest::englishRetryReopensTheApplication()
{
    SetLanguage::instance()->changeLanguage(AppGlobals::LanguageEnglish);
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("No device detected!"), kFirstSearchMs);
    QCOMPARE(retry()->text(), QStringLiteral("Retry"));
    m_states->clear();
    QTest::mouseClick(retry(), Qt::LeftButton);
    // "Retry" is also the English text of the re-open button: no search, the application opens.
    QCOMPARE(linesContaining(QStringLiteral("openApplication false")), 1);
    QTest::qWait(1300);
    QCOMPARE(states(), QList<int>());

    // In Spanish the texts differ, so the same click searches again.
    SetLanguage::instance()->changeLanguage(AppGlobals::LanguageSpanish);
    m_window->setUiState(LauncherState::NoUnit);
    m_states->clear();
    QTest::mouseClick(retry(), Qt::LeftButton);
    QCOMPARE(states(), QList<int>{LauncherState::Detecting});
}

void LauncherFlowTest::noModelsThenArrivalEndsNotSupported()
{
    QVERIFY(m_service.putCatalogue(catalogueOf({})));
    const int unit = m_units->addUnit(unitSaying("DSP408V1.00"), false);
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("无应用"), kFirstSearchMs);
    QCOMPARE(hint(), QStringLiteral("请检查网络或者联系服务商"));
    QVERIFY(m_window->findChild<QLabel *>(QStringLiteral("label_nodata"))->isVisible());
    QTest::qWait(1500);
    QCOMPARE(status(), QStringLiteral("无应用")); // no search of its own

    QVERIFY(m_units->plug(unit));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("设备不支持"), 10000);
}

void LauncherFlowTest::offlineStartUsesTheCache()
{
    // A first run caches the catalogue...
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未检测到设备！"), kFirstSearchMs);
    m_window.reset();

    // ...which an offline start shows; without it an offline start has nothing.
    const QString host = qEnvironmentVariable("QUILLOMAT_SERVICE_HOST");
    qputenv("QUILLOMAT_SERVICE_HOST", ServiceStandIn::closedPortHost().toUtf8());
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未检测到设备！"), kFirstSearchMs);
    QCOMPARE(ModelList::At(0).macName, QStringLiteral("DSP-408"));
    m_window.reset();

    QSettings(AppGlobals::productName(), QStringLiteral("jsondata")).clear();
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("无应用"), kFirstSearchMs);
    qputenv("QUILLOMAT_SERVICE_HOST", host.toUtf8());
}

void LauncherFlowTest::unplugDuringIdentificationShowsNoUnit()
{
    const int unit = m_units->addUnit(unitSaying("DSP408V1.00"));
    m_units->setBehaviour(unit, SimBehaviour::Silent);
    startWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!m_units->receivedReports(unit).isEmpty(), kFirstSearchMs);
    QVERIFY(HID_UsbTool::m_WorkerActive);
    QVERIFY(m_units->unplug(unit));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未检测到设备！"), 10000);
    QTest::qWait(300);
    QCOMPARE(status(), QStringLiteral("未检测到设备！"));
    QVERIFY(!states().contains(LauncherState::NotSupported));
    QVERIFY(!HID_UsbTool::m_WorkerActive);
}

void LauncherFlowTest::lateSignalOfAnEarlierWorkerIsIgnored()
{
    // The earlier worker keeps its unit open: the next run takes the second one.
    const int first = m_units->addUnit(unitSaying("DSP408V1.00"));
    m_units->setBehaviour(first, SimBehaviour::Silent);
    m_units->setBehaviour(m_units->addUnit(unitSaying("DSP408V1.00")), SimBehaviour::Silent);
    startWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!m_units->receivedReports(first).isEmpty(), kFirstSearchMs);
    QPointer<DataCommunication> earlier = controller()->worker();
    QVERIFY(earlier);
    // Keep the earlier worker object around after its thread ends, so it can still signal.
    disconnect(earlier, &QThread::finished, earlier, &QObject::deleteLater);
    const auto release = qScopeGuard([&earlier] { delete earlier.data(); });
    controller()->abandonRun();
    QVERIFY(earlier->wait(5000));

    HID_UsbTool hid;
    QVERIFY(hid.ConnectUSB());
    controller()->startWorker();
    QVERIFY(controller()->worker() != earlier);
    m_states->clear();

    // The earlier run's failure report, arriving late from its thread.
    std::thread([&earlier] { emit earlier->USB_Closed(); }).join();
    QTest::qWait(200);
    QVERIFY(HID_UsbTool::m_WorkerActive);
    QVERIFY(controller()->worker()->isRunning());
    QCOMPARE(states(), QList<int>());
}

void LauncherFlowTest::removalOfAnotherDeviceChangesNothing()
{
    const int unit = m_units->addUnit(unitSaying("DSP408V1.00"));
    m_units->setBehaviour(unit, SimBehaviour::Silent);
    SimUnitConfig keyboard;
    keyboard.vendorId = 0x046d;
    keyboard.productId = 0xc31c;
    const int other = m_units->addUnit(keyboard);
    startWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!m_units->receivedReports(unit).isEmpty(), kFirstSearchMs);
    m_states->clear();
    QVERIFY(m_units->unplug(other));
    QTest::qWait(500);
    QVERIFY(HID_UsbTool::m_WorkerActive);
    QCOMPARE(states(), QList<int>());
    // Letter case does not hide the unit in use.
    controller()->onDeviceRemoval(HID_UsbTool::m_DevicePath.toUpper());
    QVERIFY(controller()->m_UnitRemoved);
}

void LauncherFlowTest::closingTheWindowMidRunEndsTheRunFirst()
{
    // The window's HID tool is a member and the controller that uses it a child: the members are
    // gone by the time the children are destroyed, so a run ended from there would close the
    // link through a destroyed tool. The run has to be over before the first child goes.
    const int unit = m_units->addUnit(unitSaying("DSP408V1.00"));
    m_units->setBehaviour(unit, SimBehaviour::Silent);
    startWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!m_units->receivedReports(unit).isEmpty(), kFirstSearchMs);
    QVERIFY(HID_UsbTool::m_WorkerActive);
    QVERIFY(HID_UsbTool::currentLink());

    bool runLeftToTheChildren = true;
    QObject *firstChild = m_window->children().first();
    QVERIFY(!qobject_cast<LauncherController *>(firstChild));
    connect(firstChild, &QObject::destroyed, [&runLeftToTheChildren] {
        runLeftToTheChildren = HID_UsbTool::m_WorkerActive || HID_UsbTool::currentLink();
    });
    m_states.reset();
    m_window.reset();
    QVERIFY(!runLeftToTheChildren);
    // The unit was let go like at the end of any run: no claim keeps the next start off it.
    QVERIFY(QSettings(AppGlobals::productName(), AppGlobals::usbSettingsGroup())
                .value(QStringLiteral("Path"))
                .toString()
                .isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(DataCommunication::LiveWorkerCount(), 0, 10000);
}

void LauncherFlowTest::firstSearchComesOneSecondAfterTheCatalogue()
{
    startWindow();
    QElapsedTimer clock;
    qint64 catalogueAt = -1;
    // Connected after the window's own handler, which starts the one-second timer: the
    // measured time is at most the real one; hence 900 ms below, for the tiles built between.
    connect(m_window->findChild<CheckUpgrade *>(), &CheckUpgrade::loadOver, m_window.get(),
            [&catalogueAt, &clock] { catalogueAt = clock.elapsed(); });
    clock.start();
    const qint64 searchAt = msUntilState(LauncherState::Detecting, clock);
    QVERIFY(catalogueAt >= 0);
    const qint64 waited = searchAt - catalogueAt;
    QVERIFY2(waited >= 900 && waited <= 2500, qPrintable(QString::number(waited)));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未检测到设备！"), 5000);
}

void LauncherFlowTest::messageSearchesAgainOneSecondLater_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("close from an application of another start")
        << QByteArray("0123456789abcdef0123456789abcdef__MR__close");
    QTest::newRow("not_support_model") << QByteArray("0123__MR__not_support_model");
}

void LauncherFlowTest::messageSearchesAgainOneSecondLater()
{
    QFETCH(QByteArray, message);
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未检测到设备！"), 15000);
    QElapsedTimer clock;
    clock.start();
    m_window->handleApplicationMessage(message);
    QCOMPARE(status(), QStringLiteral("正在检测设备"));
    // Bounds as for the retry button.
    const qint64 searched = msUntilState(LauncherState::NoUnit, clock);
    QVERIFY2(searched >= 950 && searched <= 2500, qPrintable(QString::number(searched)));
}

void LauncherFlowTest::unitRefusedByItsApplicationIsNotStartedAgainByItself()
{
    // The search after "not_support_model" finds the same unit again; starting the same
    // application for it would bring the same answer, again and again.
    const QByteArray refusal("0123__MR__not_support_model");
    const int unit = m_units->addUnit(unitSaying("DSP408V1.00"));
    const int other = m_units->addUnit(unitSaying("DSP408V1.00"), false);
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(linesContaining(QStringLiteral("openApplication true")), 1, 15000);
    // The package cannot be fetched here: let that end before the application "answers".
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("应用下载失败"), 10000);
    const QString refusedPath = HID_UsbTool::m_DevicePath;

    m_states->clear();
    m_window->handleApplicationMessage(refusal);
    QCOMPARE(controller()->refusedUnit(), refusedPath);
    QTRY_VERIFY_WITH_TIMEOUT(states().contains(LauncherState::NotSupported), 10000);
    QCOMPARE(states(), (QList<int>{LauncherState::Detecting, LauncherState::NotSupported}));
    QCOMPARE(status(), QStringLiteral("设备不支持"));
    QVERIFY(!HID_UsbTool::m_DeviceOpen);
    QTest::qWait(1500);
    QCOMPARE(linesContaining(QStringLiteral("openApplication true")), 1);

    // The retry button starts afresh.
    m_states->clear();
    QVERIFY(retry()->isVisible());
    QTest::mouseClick(retry(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(linesContaining(QStringLiteral("openApplication true")), 2, 10000);
    QVERIFY(states().contains(LauncherState::Identified));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("应用下载失败"), 10000);

    // So does the unit plugged in again...
    m_window->handleApplicationMessage(refusal);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("设备不支持"), 10000);
    QVERIFY(m_units->unplug(unit));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未检测到设备！"), 10000);
    QVERIFY(controller()->refusedUnit().isEmpty());
    QVERIFY(m_units->plug(unit));
    QTRY_COMPARE_WITH_TIMEOUT(linesContaining(QStringLiteral("openApplication true")), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("应用下载失败"), 10000);

    // ... and another unit plugged in.
    m_window->handleApplicationMessage(refusal);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("设备不支持"), 10000);
    QTest::qWait(1500);
    QCOMPARE(linesContaining(QStringLiteral("openApplication true")), 3);
    QVERIFY(m_units->plug(other));
    QTRY_COMPARE_WITH_TIMEOUT(linesContaining(QStringLiteral("openApplication true")), 4, 10000);
}

int main(int argc, char **argv)
{
    if (!PreloadRelauncher::ensurePreloaded(argc, argv))
        return 1;
    QApplication app(argc, argv);
    LauncherFlowTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_launcherflow.moc"
