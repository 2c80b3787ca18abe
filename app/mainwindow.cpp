/*
 * Builds the launcher window and wires its parts: hotplug notices and application messages go to
 * the LauncherController, downloads and launches to ApplicationStore and ApplicationLauncher,
 * tiles to ModelsPanel. Control runs from the catalogue request to BuildModelTiles, from
 * catalogueReady to the first device search, from an Identified state to opening the application,
 * and from that application's close message back to a new search or to the state shown before.
 * States from the controller and the store both arrive in setUiState, which turns codes into text
 * and feeds DemoReturn. Most other slots only forward to the object doing the work.
 */
#include "app/mainwindow.h"

#include "app/applicationlauncher.h"
#include "app/applicationmessage.h"
#include "app/applicationstore.h"
#include "app/cataloguecache.h"
#include "app/coverimages.h"
#include "app/launchercontroller.h"
#include "app/modelspanel.h"
#include "common/appglobals.h"
#include "common/launcherstate.h"
#include "device/deviceidentity.h"
#include "device/modellist.h"
#include "online/checkupgrade.h"
#include "platform/appmessagechannel.h"
#include "platform/hidhotplugmonitor.h"
#include "platform/windowframe.h"
#include "ui/fittedtext.h"
#include "ui/keyboardfocus.h"
#include "ui/modelsentence.h"
#include "ui/mypushbutton.h"
#include "ui/setlanguage.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDebug>
#include <QProgressBar>
#include <QTimer>
#include <QWheelEvent>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    connect(m_Hid.hotplugMonitor(), &platform::HidHotplugMonitor::interfaceArrived, this,
            &MainWindow::handleDeviceArrival);
    connect(m_Hid.hotplugMonitor(), &platform::HidHotplugMonitor::interfaceRemoved, this,
            &MainWindow::handleDeviceRemoval);
    // The flags come first: changing them later would make a new native window, and the
    // notifications would go to the old one.
    setWindowFlags(platform::fixedSizeWindowFlags());
    // winId() makes the native window here, after the flags are final; the monitor is given it
    // before RegisterHIDNotify so arrival and removal notices are addressed to this window.
    m_Hid.hotplugMonitor()->setNotificationWindow(quintptr(winId()));
    m_Hid.RegisterHIDNotify();

    setFixedSize(1260, 764);
    setWindowTitle(AppGlobals::windowTitle());
    setStyleSheet(windowStyleSheet());
    ui->label_waiting->hide();
    ui->QBtn_mini->hide();
    ui->QBtn_Close->hide();
    m_DeclinedUpdates.clear();

    m_AppStore = new ApplicationStore(m_Store, this);
    m_AppStore->setQuestion(ApplicationStore::messageBoxQuestion());
    m_AppStore->setNotice(ApplicationStore::messageBoxNotice());
    // The lambda reads m_Launcher when it is called, not now; m_Launcher is only assigned further
    // down in this constructor.
    m_AppStore->setRunningCheck(
        [this](const QString &name) { return m_Launcher->findRunningApp(name); });
    m_AppStore->setDownloadLog([this](const QString &macName, const QString &version) {
        m_Check->saveDownloadLog(macName, version);
    });
    connect(m_AppStore, &ApplicationStore::stateRequested, this, &MainWindow::setUiState);
    connect(m_AppStore, &ApplicationStore::runningApplicationFound, this,
            [this](const QString &name) { m_RunningAppName = name; });
    connect(m_AppStore, &ApplicationStore::tilesDisabledRequested, this,
            &MainWindow::setTilesDisabled);
    connect(m_AppStore, &ApplicationStore::progressRangeRequested, ui->QCheck_Bar,
            &QProgressBar::setRange);
    connect(m_AppStore, &ApplicationStore::progressChanged, this,
            [this](int value, const QString &text) {
                ui->QCheck_Bar->setValue(value);
                FittedText::setText(ui->label_check_nodevice, text);
            });
    // The second argument of launchRequested is not used by the window.
    connect(m_AppStore, &ApplicationStore::launchRequested, this,
            [this](const QString &programPath, const QString &, bool autolink,
                   const QJsonObject &entry) { launchApplication(programPath, autolink, entry); });

    connect(this, &MainWindow::sigProgress, this, &MainWindow::sltProgress);
    connect(this, &MainWindow::sigDownloadFinished, this, &MainWindow::sltDownloadFinished);

    connect(SetLanguage::instance(), &SetLanguage::LanguageChaned, this, &MainWindow::RefreshUI);

    m_Check = new CheckUpgrade(this);
    // closeapp comes from the updater start on a pool thread.
    connect(m_Check, &CheckUpgrade::closeapp, this, &MainWindow::handOverToUpdater,
            Qt::QueuedConnection);
    connect(m_Check, &CheckUpgrade::loadOver, this, &MainWindow::BuildModelTiles);

    m_Controller = new LauncherController(
        m_Hid, [this] { return isHidden(); }, this);
    connect(m_Controller, &LauncherController::stateRequested, this, &MainWindow::setUiState);
    // Kept so that catalogueEmpty can stop a pending delayed search; the timer belongs to the
    // controller.
    m_ConnectTimer = m_Controller->connectTimer();

    // The fetcher captures the CheckUpgrade pointer, not this, and calls its fetchToFile for every
    // cover that is missing.
    CheckUpgrade *check = m_Check;
    m_Panel = new ModelsPanel(ui->scrollArea, ui->scrollAreaWidgetContents, ui->label_nodata, this,
                              CoverImages(m_Store.imagePath(),
                                          [check](const QString &address, const QString &file) {
                                              return check->fetchToFile(address, file);
                                          }),
                              this);
    connect(m_Panel, &ModelsPanel::catalogueEmpty, this, [this] {
        m_ConnectTimer->stop();
        setUiState(LauncherState::NoApplication);
    });
    connect(m_Panel, &ModelsPanel::catalogueReady, this,
            [this] { QTimer::singleShot(1000, this, [this] { autoConnect(false); }); });
    m_keys = new KeyboardFocus(this);
    m_keys->addStop(ui->QBtn_RetryLink);
    m_keys->addStop(ui->scrollArea);
    // Each tile is tracked for setTilesDisabled and becomes a keyboard stop after the retry button
    // and the scroll area, in the order tiles are created.
    connect(m_Panel, &ModelsPanel::tileCreated, this, [this](myPushButton *tile) {
        m_tiles.append(tile);
        m_keys->addStop(tile);
        connect(tile, &QPushButton::clicked, this, &MainWindow::Slot_DemoList_Clicked);
    });
    connect(m_Panel, &ModelsPanel::tileDropped, this,
            [this](myPushButton *tile) { m_tiles.removeOne(tile); });
    // A demonstration opens without autolink, which launchApplication records in m_demoReturn as a
    // demonstration.
    connect(m_Panel, &ModelsPanel::demoRequested, this, [this] { openApplication(false); });

    // The answer reaches BuildModelTiles through loadOver.
    m_Check->requestCatalogue();

    setUiState(LauncherState::Detecting);
    m_Hid.RemoveDevicePath();

    // A range of 0 to 0 makes the progress bar show a busy indicator until the store sets a real
    // range.
    ui->QCheck_Bar->setMinimum(0);
    ui->QCheck_Bar->setMaximum(0);

    m_WatchTimer = new QTimer(this);
    connect(m_WatchTimer, &QTimer::timeout, this, &MainWindow::Slot_CheckThisHideShow);

    // The launcher drives the watch timer, whose timeouts come back here through
    // Slot_CheckThisHideShow.
    m_Launcher = new ApplicationLauncher(m_WatchTimer, this);
    connect(m_Launcher, &ApplicationLauncher::alreadyRunning, this, [this](const QString &name) {
        m_RunningAppName = name;
        setUiState(LauncherState::AppRunning);
        qDebug() << "已经运行！请关闭后再运行";
    });
    connect(m_Launcher, &ApplicationLauncher::launchFailed, this, [this] {
        setUiState(LauncherState::LaunchFailed);
        qDebug() << "fail";
    });
    connect(m_Launcher, &ApplicationLauncher::launched, this, [this] {
        // A new launch clears the removal flag that the close handlers of the controller check.
        m_Controller->m_UnitRemoved = false;
        // While hidden, autoConnect returns early, so no search runs until comeBack shows the
        // window.
        hide();
    });
    connect(m_Launcher, &ApplicationLauncher::applicationsEnded, this, [this] {
        comeBack();
        setTilesDisabled(false);
        autoConnect(true);
    });

    // Started applications report back through this channel, addressed by the window title.
    m_Messages = new AppMessageChannel(this);
    connect(m_Messages, &AppMessageChannel::messageReceived, this,
            &MainWindow::handleApplicationMessage);
    if (!m_Messages->listen(AppGlobals::windowTitle()))
        qWarning() << "model applications cannot report back:" << m_Messages->errorString();
}

MainWindow::~MainWindow()
{
    // The controller holds on to m_Hid, and members go before the children do: a device run
    // still going is ended here, while the link it closes still exists.
    delete m_Controller;
    m_Controller = nullptr;
    // The timer was the controller's child and went with it; the copy is cleared so nothing
    // reaches it.
    m_ConnectTimer = nullptr;
    delete ui;
}

void MainWindow::autoConnect(bool delayed)
{
    m_Controller->autoConnect(delayed);
}

void MainWindow::tryConnect()
{
    m_Controller->tryConnect();
}

void MainWindow::startWorker()
{
    m_Controller->startWorker();
    // Copied after startWorker, so the window holds the worker of the newest run.
    m_Worker = m_Controller->worker();
}

void MainWindow::SLOT_USB_UnLink()
{
    m_Controller->SLOT_USB_UnLink();
}

void MainWindow::SLOT_ReSystemOver()
{
    m_Controller->SLOT_ReSystemOver();
}

void MainWindow::on_QBtn_RetryLink_clicked()
{
    // The English catalogue gives "Retry" for both texts, so there this button reopens the
    // application instead of searching; the launcher has always behaved so.
    if (FittedText::fullText(ui->QBtn_RetryLink) == tr("重新识别"))
        openApplication(m_LaunchMode);
    else
        m_Controller->retrySearch();
}

void MainWindow::BuildModelTiles()
{
    // The cache falls back to the stored catalogue only when the service answered without data;
    // the panel gets the whole Choice.
    m_Panel->build(CatalogueCache::choose(m_Check->macList(), m_Check->m_hasData));
}

void MainWindow::Slot_DemoList_Clicked()
{
    // Remembered before the tile handler makes the clicked model the current one, so a
    // demonstration close can name the unit's model again.
    m_demoReturn.remember(DeviceIdentity::m_ModelIndex);
    // sender() is the clicked tile; qobject_cast gives null for any other sender.
    m_Panel->onTileClicked(qobject_cast<myPushButton *>(sender()));
}

void MainWindow::wheelEvent(QWheelEvent *event)
{
    // A wheel turn the panel does not use is ignored, so Qt passes it on to the parent widget.
    if (!m_Panel->scrollByWheel(event->angleDelta().y()))
        event->ignore();
}

void MainWindow::handleDeviceArrival()
{
    m_Controller->onDeviceArrival();
}

void MainWindow::handleDeviceRemoval(const QString &interfacePath)
{
    m_Controller->onDeviceRemoval(interfacePath);
}

void MainWindow::handleApplicationMessage(const QByteArray &payload)
{
    const ApplicationMessage message = ApplicationMessage::parse(payload);
    qDebug() << "recevice" << message.text();
    // Stays false for not_support_model; only close compares tokens.
    bool tokenMatches = false;
    switch (message.command()) {
    case ApplicationMessage::Command::Close:
        m_WatchTimer->stop();
        comeBack();
        setTilesDisabled(false);
        // No start, no token: an empty first field never passes for one.
        tokenMatches = !m_AppToken.isEmpty() && message.token() == m_AppToken;
        if (m_demoReturn.demonstrationRunning())
            m_Controller->onDemonstrationClosed(tokenMatches, m_demoReturn);
        else
            m_Controller->onApplicationClosed(tokenMatches);
        break;
    case ApplicationMessage::Command::NotSupportModel:
        m_WatchTimer->stop();
        comeBack();
        // Unlike close, tiles are not re-enabled and no token is checked; the controller records
        // the unit as refused before choosing between a new search and "not supported".
        m_Controller->onApplicationNotSupported();
        break;
    // Any other command is ignored.
    case ApplicationMessage::Command::Other:
        break;
    }
}

void MainWindow::comeBack()
{
    activateWindow();
    show();
}

void MainWindow::launchApplication(const QString &programPath, bool autolink,
                                   const QJsonObject &entry)
{
    // A start without autolink counts as a demonstration; the token is read after the launch, so
    // only the close message of this start matches it.
    m_demoReturn.started(!autolink);
    m_Launcher->launchApplication(programPath, autolink, entry);
    m_AppToken = m_Launcher->appToken();
}

void MainWindow::Slot_CheckThisHideShow()
{
    m_Launcher->checkThisHideShow();
}

QString MainWindow::backgroundImage()
{
    return QStringLiteral(":/Images/CH_Main");
}

QString MainWindow::windowStyleSheet()
{
    return QStringLiteral("#MainWindow{background:url(") + backgroundImage() +
           QStringLiteral(") no-repeat;}") +
           QStringLiteral("*{font-family: 'Microsoft YaHei','Arial';}") +
           QString(40, QLatin1Char(' ')) +
           QStringLiteral("QLabel#label_waiting{color:#f00;font-size:12px;}");
}

void MainWindow::handOverToUpdater()
{
    hide();
    qDebug() << "close windows~~~~~~~~~~~~";
    // The window hides at once and the program quits three seconds later through the application's
    // event loop.
    QTimer::singleShot(3000, qApp, &QCoreApplication::quit);
}

void MainWindow::RefreshUI()
{
    // The style sheet is rebuilt on each language change.
    setStyleSheet(windowStyleSheet());
}

void MainWindow::setTilesDisabled(bool disabled)
{
    for (myPushButton *tile : qAsConst(m_tiles))
        tile->setDisabled(disabled);
}

void MainWindow::setUiState(int code)
{
    // Readable from outside the program's own code (screenshots named by state, tests).
    setProperty("launcherState", code);
    QLabel *status = ui->label_check_nodevice;
    QLabel *hint = ui->label_nodevice_ties;
    QPushButton *retry = ui->QBtn_RetryLink;
    // Each call starts with hint, retry button and progress bar hidden; each case shows only what
    // it needs, so no widget carries over from the previous state.
    hint->hide();
    retry->hide();
    ui->QCheck_Bar->hide();

    // Shown before the new text arrives, so that screen readers hear it from a visible line.
    auto showHint = [hint](const QString &text) {
        hint->show();
        FittedText::setText(hint, text);
    };
    auto showRetry = [retry](const QString &text) {
        retry->show();
        FittedText::setText(retry, text);
    };
    auto setStatus = [status](const QString &text) { FittedText::setText(status, text); };

    switch (code) {
    case LauncherState::NoUnit:
        setStatus(tr("未检测到设备！"));
        showHint(tr("请确保设备已经使用USB线连接到电脑"));
        showRetry(tr("重试"));
        break;
    case LauncherState::Detecting:
        setStatus(tr("正在检测设备"));
        ui->QCheck_Bar->show();
        break;
    case LauncherState::Identified:
        setStatus(tr("检测成功"));
        showHint(
            ModelSentence::join(tr("设备型号"), identifiedModelName(), tr("应用启动中，请稍后")));
        // Identified opens the application itself, 300 ms later and with autolink: this is how a
        // detected unit's application starts.
        QTimer::singleShot(300, this, [this] { openApplication(true); });
        break;
    case LauncherState::AppRunning:
        setStatus(tr("应用%1运行中").arg(m_RunningAppName));
        break;
    case LauncherState::LaunchFailed:
        setStatus(tr("应用启动失败"));
        // Failures re-enable the tiles that a start disabled.
        setTilesDisabled(false);
        break;
    case LauncherState::CurrentModel:
        setStatus(tr("当前设备型号为%1").arg(identifiedModelName()));
        showRetry(tr("重新检测"));
        break;
    case LauncherState::NotSupported:
        setStatus(tr("设备不支持"));
        showRetry(tr("重新检测"));
        break;
    case LauncherState::Starting:
        // Starting clears the status line and shows only the hint.
        setStatus(QString());
        showHint(tr("应用启动中，请稍后"));
        break;
    case LauncherState::DownloadFailed:
        setStatus(tr("应用下载失败"));
        showHint(tr("网络不可用，请检查你的网络设置"));
        setTilesDisabled(false);
        break;
    case LauncherState::Downloading:
        setStatus(tr("应用下载中"));
        showHint(tr("应用%1正在下载，请勿关闭窗口").arg(identifiedModelName()));
        ui->QCheck_Bar->show();
        break;
    case LauncherState::DownloadDone:
        setStatus(tr("应用下载完成"));
        break;
    case LauncherState::NoApplication:
        setStatus(tr("无应用"));
        showHint(tr("请检查网络或者联系服务商"));
        break;
    // An unknown code leaves hint, retry and bar hidden and the status text unchanged, but is
    // still recorded and announced.
    default:
        break;
    }
    // Every code, known or not, reaches DemoReturn, so remember sees what the window last showed;
    // uiStateChanged follows for listeners outside the window.
    m_demoReturn.shown(code);
    emit uiStateChanged(code);
}

void MainWindow::openApplication(bool autolink)
{
    // m_ModelIndex is read with load() here, so it is an atomic.
    qDebug() << "openApplication" << autolink << DeviceIdentity::m_ModelIndex.load();
    m_AppStore->openApplication(DeviceIdentity::m_ModelIndex, autolink);
    // Kept for the retry button, which reopens with the same mode when its text asks for that.
    m_LaunchMode = m_AppStore->launchMode();
}

void MainWindow::sltProgress(qreal fraction)
{
    // Progress arrives through sigProgress, connected in the constructor, and is handed to the
    // store.
    m_AppStore->sltProgress(fraction);
}

void MainWindow::sltDownloadFinished()
{
    m_AppStore->sltDownloadFinished();
}

void MainWindow::SlotDownload_Failed()
{
    m_AppStore->SlotDownload_Failed();
}

void MainWindow::Extrall_ZIPFile()
{
    m_AppStore->Extrall_ZIPFile();
}

QString MainWindow::identifiedModelName() const
{
    // A stray state message may arrive before any catalogue: out of range gives an empty name.
    return ModelList::At(DeviceIdentity::m_ModelIndex).macName;
}
