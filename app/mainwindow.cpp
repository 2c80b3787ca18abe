#include "app/mainwindow.h"

#include "common/appglobals.h"
#include "device/deviceidentity.h"
#include "device/modellist.h"
#include "online/checkupgrade.h"
#include "platform/windowframe.h"
#include "ui/mypushbutton.h"
#include "ui/setlanguage.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDebug>
#include <QTimer>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    m_Hid.RegisterHIDNotify();

    setWindowFlags(platform::fixedSizeWindowFlags());
    setFixedSize(1260, 764);
    setWindowTitle(AppGlobals::windowTitle());
    setStyleSheet(windowStyleSheet());
    ui->label_waiting->hide();
    ui->QBtn_mini->hide();
    ui->QBtn_Close->hide();
    m_DeclinedUpdates.clear();

    connect(SetLanguage::instance(), &SetLanguage::LanguageChaned, this, &MainWindow::RefreshUI);

    m_Check = new CheckUpgrade(this);
    // closeapp comes from the updater start on a pool thread.
    connect(m_Check, &CheckUpgrade::closeapp, this, &MainWindow::handOverToUpdater,
            Qt::QueuedConnection);
    connect(m_Check, &CheckUpgrade::loadOver, this, &MainWindow::onCatalogueLoaded);
    m_Check->requestCatalogue();

    setUiState(1);
    m_Hid.RemoveDevicePath();

    ui->QCheck_Bar->setMinimum(0);
    ui->QCheck_Bar->setMaximum(0);

    m_ConnectTimer = new QTimer(this);
    m_ConnectTimer->setInterval(1000);
    m_WatchTimer = new QTimer(this);
}

MainWindow::~MainWindow()
{
    delete ui;
}

QString MainWindow::windowStyleSheet()
{
    return QStringLiteral("#MainWindow{background:url(:/Images/CH_Main) no-repeat;}") +
           QStringLiteral("*{font-family: 'Microsoft YaHei','Arial';}") +
           QString(40, QLatin1Char(' ')) +
           QStringLiteral("QLabel#label_waiting{color:#f00;font-size:12px;}");
}

void MainWindow::onCatalogueLoaded()
{
    // The models panel and the first search hook in here.
    qDebug() << "catalogue loaded:" << m_Check->macList().size() << "models";
}

void MainWindow::handOverToUpdater()
{
    hide();
    qDebug() << "close windows~~~~~~~~~~~~";
    QTimer::singleShot(3000, qApp, &QCoreApplication::quit);
}

void MainWindow::RefreshUI()
{
    setStyleSheet(windowStyleSheet());
}

void MainWindow::setTilesDisabled(bool disabled)
{
    for (myPushButton *tile : qAsConst(m_tiles))
        tile->setDisabled(disabled);
}

void MainWindow::setUiState(int code)
{
    QLabel *status = ui->label_check_nodevice;
    QLabel *hint = ui->label_nodevice_ties;
    QPushButton *retry = ui->QBtn_RetryLink;
    hint->hide();
    retry->hide();
    ui->QCheck_Bar->hide();

    auto showHint = [hint](const QString &text) {
        hint->setText(text);
        hint->show();
    };
    auto showRetry = [retry](const QString &text) {
        retry->setText(text);
        retry->show();
    };

    switch (code) {
    case 0:
        status->setText(tr("未检测到设备！"));
        showHint(tr("请确保设备已经使用USB线连接到电脑"));
        showRetry(tr("重试"));
        break;
    case 1:
        status->setText(tr("正在检测设备"));
        ui->QCheck_Bar->show();
        break;
    case 2:
        status->setText(tr("检测成功"));
        showHint(tr("设备型号") + identifiedModelName() + tr("应用启动中，请稍后"));
        QTimer::singleShot(300, this, [this] { openApplication(true); });
        break;
    case 11:
        status->setText(tr("应用%1运行中").arg(m_RunningAppName));
        break;
    case 12:
        status->setText(tr("应用启动失败"));
        setTilesDisabled(false);
        break;
    case 13:
        status->setText(tr("当前设备型号为%1").arg(identifiedModelName()));
        showRetry(tr("重新检测"));
        break;
    case 15:
        status->setText(tr("设备不支持"));
        showRetry(tr("重新检测"));
        break;
    case 16:
        status->setText(QString());
        showHint(tr("应用启动中，请稍后"));
        break;
    case 17:
        status->setText(tr("应用下载失败"));
        showHint(tr("网络不可用，请检查你的网络设置"));
        setTilesDisabled(false);
        break;
    case 18:
        status->setText(tr("应用下载中"));
        showHint(tr("应用%1正在下载，请勿关闭窗口").arg(identifiedModelName()));
        ui->QCheck_Bar->show();
        break;
    case 19:
        status->setText(tr("应用下载完成"));
        break;
    case 20:
        status->setText(tr("无应用"));
        showHint(tr("请检查网络或者联系服务商"));
        break;
    default:
        break;
    }
}

void MainWindow::openApplication(bool autolink)
{
    // The store and launch steps hook in here; until they do, say so in the debug output.
    qDebug() << "openApplication" << autolink << "(application store not available)";
}

QString MainWindow::identifiedModelName() const
{
    // A stray state message may arrive before any catalogue: out of range gives an empty name.
    return ModelList::At(DeviceIdentity::m_ModelIndex).macName;
}
