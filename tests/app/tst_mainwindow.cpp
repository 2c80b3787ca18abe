// The main window's form and the launcher states it shows, in Chinese and in English.
#include "app/mainwindow.h"
#include "common/appglobals.h"
#include "device/deviceidentity.h"
#include "device/modellist.h"
#include "ui/mypushbutton.h"
#include "ui/setlanguage.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void formWidgets_data();
    void formWidgets();
    void windowFrameTitleAndStyle();
    void visibilityAfterConstruction();
    void launcherStates_data();
    void launcherStates();
    void unknownStateOnlyHidesTheControls();
    void identifiedStateOpensTheApplicationAfter300ms();
    void noDeviceStateLooksAsStyled();
    void statesNameTheIdentifiedModel_data();
    void statesNameTheIdentifiedModel();

private:
    template <typename T> T *child(MainWindow &w, const char *name)
    {
        return w.findChild<T *>(QString::fromLatin1(name));
    }
};

void MainWindowTest::init()
{
    SetLanguage::instance()->changeLanguage(2);
}

void MainWindowTest::formWidgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    const struct
    {
        const char *name, *cls, *parent;
        QRect geometry;
    } rows[] = {
        {"QBtn_Close", "myPushButton", "centralWidget", {970, 7, 20, 20}},
        {"label_waiting", "QLabel", "centralWidget", {380, 170, 321, 31}},
        {"QBtn_mini", "myPushButton", "centralWidget", {934, 7, 21, 23}},
        {"label_supportmodel", "QLabel", "centralWidget", {70, 565, 1111, 60}},
        {"widget_NO_Device", "QWidget", "centralWidget", {398, 70, 461, 191}},
        {"label_check_nodevice", "QLabel", "widget_NO_Device", {30, 20, 398, 41}},
        {"label_nodevice_ties", "QLabel", "widget_NO_Device", {40, 70, 378, 60}},
        {"QBtn_RetryLink", "QPushButton", "widget_NO_Device", {175, 140, 110, 31}},
        {"QCheck_Bar", "QProgressBar", "widget_NO_Device", {50, 145, 360, 18}},
        {"scrollArea", "QScrollArea", "centralWidget", {20, 625, 1221, 111}},
        {"label_nodata", "QLabel", "scrollAreaWidgetContents", {480, 40, 241, 41}},
    };
    for (const auto &r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromLatin1(r.cls)
                              << QString::fromLatin1(r.parent) << r.geometry;
}

void MainWindowTest::formWidgets()
{
    QFETCH(QString, name);
    QFETCH(QString, cls);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    MainWindow w;
    auto *widget = w.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), cls);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
}

void MainWindowTest::windowFrameTitleAndStyle()
{
    MainWindow w;
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Quillomat（V1.0.0）"));
    QCOMPARE(w.minimumSize(), QSize(1260, 764));
    QCOMPARE(w.maximumSize(), QSize(1260, 764));
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.styleSheet(),
             QStringLiteral("#MainWindow{background:url(:/Images/CH_Main) no-repeat;}"
                            "*{font-family: 'Microsoft YaHei','Arial';}"
                            "                                        "
                            "QLabel#label_waiting{color:#f00;font-size:12px;}"));

    auto *scroll = child<QScrollArea>(w, "scrollArea");
    QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
    QCOMPARE(scroll->focusPolicy(), Qt::WheelFocus);
    QVERIFY(scroll->widgetResizable());
    QCOMPARE(scroll->widget()->objectName(), QStringLiteral("scrollAreaWidgetContents"));

    auto *bar = child<QProgressBar>(w, "QCheck_Bar");
    QVERIFY(!bar->isTextVisible());
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(child<QPushButton>(w, "QBtn_RetryLink")->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(child<QPushButton>(w, "QBtn_Close")->cursor().shape(), Qt::PointingHandCursor);

    // Style sheets name the background without its suffix: it must still load.
    QVERIFY(!QPixmap(QStringLiteral(":/Images/CH_Main")).isNull());
}

void MainWindowTest::visibilityAfterConstruction()
{
    MainWindow w;
    // Checked before the event loop runs: the catalogue's answer changes the state later.
    w.show();
    for (const char *hidden :
         {"label_waiting", "QBtn_mini", "QBtn_Close", "label_nodevice_ties", "QBtn_RetryLink"})
        QVERIFY2(!child<QWidget>(w, hidden)->isVisible(), hidden);
    for (const char *shown : {"label_supportmodel", "widget_NO_Device", "label_check_nodevice",
                              "QCheck_Bar", "scrollArea", "label_nodata"})
        QVERIFY2(child<QWidget>(w, shown)->isVisible(), shown);
    // Construction shows the detecting state.
    QCOMPARE(child<QLabel>(w, "label_check_nodevice")->text(), QStringLiteral("正在检测设备"));
    QCOMPARE(child<QLabel>(w, "label_supportmodel")->text(),
             QStringLiteral("此软件支持以下设备型号"));
}

void MainWindowTest::launcherStates_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("hint");  // empty: hidden
    QTest::addColumn<QString>("retry"); // empty: hidden
    QTest::addColumn<bool>("bar");

    auto zh = [](const char *s) { return QString::fromUtf8(s); };
    const QString none;
    QTest::newRow("zh 0") << 2 << 0 << zh("未检测到设备！")
                          << zh("请确保设备已经使用USB线连接到电脑") << zh("重试") << false;
    QTest::newRow("zh 1") << 2 << 1 << zh("正在检测设备") << none << none << true;
    QTest::newRow("zh 2") << 2 << 2 << zh("检测成功") << zh("设备型号应用启动中，请稍后") << none
                          << false;
    QTest::newRow("zh 11") << 2 << 11 << zh("应用运行中") << none << none << false;
    QTest::newRow("zh 12") << 2 << 12 << zh("应用启动失败") << none << none << false;
    QTest::newRow("zh 13") << 2 << 13 << zh("当前设备型号为") << none << zh("重新检测") << false;
    QTest::newRow("zh 15") << 2 << 15 << zh("设备不支持") << none << zh("重新检测") << false;
    QTest::newRow("zh 16") << 2 << 16 << QString() << zh("应用启动中，请稍后") << none << false;
    QTest::newRow("zh 17") << 2 << 17 << zh("应用下载失败") << zh("网络不可用，请检查你的网络设置")
                           << none << false;
    QTest::newRow("zh 18") << 2 << 18 << zh("应用下载中") << zh("应用正在下载，请勿关闭窗口")
                           << none << true;
    QTest::newRow("zh 19") << 2 << 19 << zh("应用下载完成") << none << none << false;
    QTest::newRow("zh 20") << 2 << 20 << zh("无应用") << zh("请检查网络或者联系服务商") << none
                           << false;

    QTest::newRow("en 0") << 1 << 0 << "No device detected!"
                          << "Please ensure that the device is connected to the computer using a "
                             "USB cable"
                          << "Retry" << false;
    QTest::newRow("en 1") << 1 << 1 << "Detecting device" << none << none << true;
    QTest::newRow("en 2") << 1 << 2 << "Detection successful"
                          << "Equipment modelThe application is starting, please wait" << none
                          << false;
    QTest::newRow("en 11") << 1 << 11 << "App  is running" << none << none << false;
    QTest::newRow("en 12") << 1 << 12 << "App launch failed" << none << none << false;
    QTest::newRow("en 13") << 1 << 13 << "The current device model is " << none << "Retest"
                           << false;
    QTest::newRow("en 15") << 1 << 15 << "Device not supported" << none << "Retest" << false;
    QTest::newRow("en 16") << 1 << 16 << QString() << "The application is starting, please wait"
                           << none << false;
    QTest::newRow("en 17") << 1 << 17 << "App download failed"
                           << "The network is unavailable, please check your network settings"
                           << none << false;
    QTest::newRow("en 18") << 1 << 18 << "App download in progress"
                           << "App  is downloading, please do not close the window" << none << true;
    QTest::newRow("en 19") << 1 << 19 << "App download completed" << none << none << false;
    QTest::newRow("en 20") << 1 << 20 << "no application"
                           << "Please check the network or contact the service provider" << none
                           << false;
}

void MainWindowTest::launcherStates()
{
    QFETCH(int, language);
    QFETCH(int, code);
    QFETCH(QString, status);
    QFETCH(QString, hint);
    QFETCH(QString, retry);
    QFETCH(bool, bar);

    SetLanguage::instance()->changeLanguage(language);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Start from a state that shows every control, so each row proves what it hides.
    w.setUiState(0);
    w.setUiState(code);

    auto *statusLine = child<QLabel>(w, "label_check_nodevice");
    auto *hintLine = child<QLabel>(w, "label_nodevice_ties");
    auto *retryButton = child<QPushButton>(w, "QBtn_RetryLink");
    QVERIFY(statusLine->isVisible());
    QCOMPARE(statusLine->text(), status);
    QCOMPARE(hintLine->isVisible(), !hint.isEmpty());
    if (!hint.isEmpty())
        QCOMPARE(hintLine->text(), hint);
    QCOMPARE(retryButton->isVisible(), !retry.isEmpty());
    if (!retry.isEmpty())
        QCOMPARE(retryButton->text(), retry);
    QCOMPARE(child<QProgressBar>(w, "QCheck_Bar")->isVisible(), bar);
}

void MainWindowTest::unknownStateOnlyHidesTheControls()
{
    MainWindow w;
    w.show();
    w.setUiState(0);
    w.setUiState(14);
    QCOMPARE(child<QLabel>(w, "label_check_nodevice")->text(), QStringLiteral("未检测到设备！"));
    QVERIFY(!child<QWidget>(w, "label_nodevice_ties")->isVisible());
    QVERIFY(!child<QWidget>(w, "QBtn_RetryLink")->isVisible());
    QVERIFY(!child<QWidget>(w, "QCheck_Bar")->isVisible());
    // A hidden hint keeps its old text.
    QCOMPARE(child<QLabel>(w, "label_nodevice_ties")->text(),
             QStringLiteral("请确保设备已经使用USB线连接到电脑"));
}

namespace {
QElapsedTimer g_clock;
qint64 g_openedAt = -1;
QtMessageHandler g_previousHandler = nullptr;
void recordOpen(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    if (msg.startsWith(QLatin1String("openApplication true")) && g_openedAt < 0)
        g_openedAt = g_clock.elapsed();
    g_previousHandler(type, ctx, msg);
}
} // namespace

void MainWindowTest::identifiedStateOpensTheApplicationAfter300ms()
{
    MainWindow w;
    g_openedAt = -1;
    g_previousHandler = qInstallMessageHandler(recordOpen);
    g_clock.start();
    w.setUiState(2);
    QTRY_VERIFY_WITH_TIMEOUT(g_openedAt >= 0, 2000);
    qInstallMessageHandler(g_previousHandler);
    QVERIFY2(g_openedAt >= 290, qPrintable(QString::number(g_openedAt)));
}

void MainWindowTest::noDeviceStateLooksAsStyled()
{
    QFile sheet(QStringLiteral(":/Images/MainStyle.qss"));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.setUiState(0);
    const QImage shot = w.grab().toImage();
    qApp->setStyleSheet(QString());
    if (!qEnvironmentVariableIsEmpty("QUILLOMAT_SAVE_SHOTS"))
        shot.save(qEnvironmentVariable("QUILLOMAT_SAVE_SHOTS") + QStringLiteral("/state0.png"));

    QCOMPARE(shot.size(), QSize(1260, 764));
    // The background is drawn unscaled from the top-left corner.
    const QImage background(QStringLiteral(":/Images/CH_Main"));
    for (const QPoint p : {QPoint(5, 5), QPoint(1250, 300), QPoint(200, 740)})
        QCOMPARE(shot.pixelColor(p), background.pixelColor(p));
    // The retry button's face, left of its centred caption, is the styled slate.
    const QPoint retryFace = QPoint(398 + 175 + 6, 70 + 140 + 15);
    QCOMPARE(shot.pixelColor(retryFace).name(), QStringLiteral("#3d4149"));
}

void MainWindowTest::statesNameTheIdentifiedModel_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::newRow("second model") << 1 << QStringLiteral("DSP 48");
    QTest::newRow("index past the list") << 5 << QString();
    QTest::newRow("negative index") << -1 << QString();
}

void MainWindowTest::statesNameTheIdentifiedModel()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    ModelList::Replace({ModelList::Record{QStringLiteral("DSP 24"), {}, {}, {}},
                        ModelList::Record{QStringLiteral("DSP 48"), {}, {}, {}}});
    DeviceIdentity::m_ModelIndex = index;
    MainWindow w;
    w.show();
    auto *status = child<QLabel>(w, "label_check_nodevice");
    auto *hint = child<QLabel>(w, "label_nodevice_ties");
    w.setUiState(2);
    QCOMPARE(hint->text(),
             QStringLiteral("设备型号") + name + QStringLiteral("应用启动中，请稍后"));
    w.setUiState(13);
    QCOMPARE(status->text(), QStringLiteral("当前设备型号为") + name);
    w.setUiState(18);
    QCOMPARE(hint->text(),
             QStringLiteral("应用") + name + QStringLiteral("正在下载，请勿关闭窗口"));
    ModelList::Clear();
    DeviceIdentity::m_ModelIndex = 0;
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
