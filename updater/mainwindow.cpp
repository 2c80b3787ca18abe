/*
 * Runs one update from the launcher's arguments to the restart. checkArguments parses the
 * arguments and finishes any interrupted install, and startDownload checks the install folder and
 * reserves a package path before anything is fetched. sltDownloadFinished posts the log and waits
 * for the old launcher to end. unpackAndRestart installs the package and starts the new launcher
 * on a pool thread, whose result arrives in onLauncherStartFinished. Every failure shows the retry
 * button, which reruns checkArguments and then startDownload, and the reserved package file is
 * kept until the new launcher has started.
 */
#include "updater/mainwindow.h"

#include "online/downloadfilehttps.h"
#include "online/formpost.h"
#include "online/packagefilename.h"
#include "platform/processlist.h"
#include "ui_mainwindow.h"
#include "unpack/interruptedinstall.h"
#include "updater/launcherreplacement.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QtConcurrent>

#include <cmath>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    applyStyles();
    ui->label_loadover->hide();
    ui->QBtn_retry->hide();
    ui->progressBar->setMaximum(100);
    ui->progressBar->setValue(0);
    // Fixed once: reservePackagePath and every downloader built later save into this same folder.
    m_downloadFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);

    // The downloader raises these on its owner; the window reacts to its own signals.
    connect(this, &MainWindow::sigProgress, this, &MainWindow::sltProgress);
    connect(this, &MainWindow::sigDownloadFinished, this, &MainWindow::sltDownloadFinished);
    // Fires on the window's thread once the start task queued by unpackAndRestart has returned.
    connect(&m_launcherStart, &QFutureWatcher<bool>::finished, this,
            &MainWindow::onLauncherStartFinished);
}

MainWindow::~MainWindow()
{
    // The start task may still be running on a pool thread; waiting keeps the watcher it reports
    // to alive until it returns.
    m_launcherStart.waitForFinished();
    delete ui;
}

void MainWindow::applyStyles()
{
    setStyleSheet(QStringLiteral(
        "background:url(:/images/MainBK) no-repeat;font-family: 'Microsoft YaHei','Arial';"));
    ui->label_model->setStyleSheet(QStringLiteral("color:#fff;font-size:26px;font-weight:bold;"));
    ui->label_download_tie->setStyleSheet(QStringLiteral("font-size:12px;color:#cdcdcd;"));
    ui->label_loadover->setStyleSheet(
        QStringLiteral("font-size:24px;font-weight:bold;color:#f00;background:transparent;"));
    ui->QBtn_retry->setStyleSheet(
        QStringLiteral("#QBtn_retry{background:#494949;font-size:14px;color:#dcdcdc;border-radius: "
                       "20px;}") +
        QString(40, QLatin1Char(' ')) +
        QStringLiteral("#QBtn_retry:hover{color:#f24f00;border:1px solid #f24f00;}"));
}

void MainWindow::setArguments(const QStringList &arguments)
{
    m_arguments = arguments;
    checkArguments();
}

bool MainWindow::checkArguments()
{
    // Cleared first, so a rerun whose arguments now fail leaves startDownload doing nothing.
    m_valid = false;
    // Index 0 is the program itself; the next four are the JSON request, the old program path, the
    // log address and the log body.
    if (m_arguments.size() != 5) {
        refuseArguments(QStringLiteral("%1 arguments, 4 expected").arg(m_arguments.size() - 1));
        return false;
    }
    ui->label_download_tie->setText(tr("软件正在下载，请勿关闭窗口"));
    m_oldProgram = m_arguments.at(2);
    m_logAddress = m_arguments.at(3);
    m_logBody = m_arguments.at(4);

    const QJsonDocument request = QJsonDocument::fromJson(m_arguments.at(1).toUtf8());
    if (!request.isObject()) {
        // Left silent, the window would promise a download that never comes.
        refuseArguments(QStringLiteral("the first argument is not a JSON object"));
        return false;
    }
    m_name = request.object().value(QLatin1String("macName")).toString();
    ui->label_model->setText(tr("更新中") + m_name);
    m_packageUrl = request.object().value(QLatin1String("pcUrl")).toString();
    // Only a suggestion: reservePackagePath uses update.zip instead when this is not a plain file
    // name.
    m_packageFileName = PackageFileName::fromUrlText(m_packageUrl, QString());
    // The name becomes the file name of the program that is started at the end.
    if (!PackageFileName::isPlain(m_name)) {
        refuseArguments(QStringLiteral("\"macName\" is not a plain file name: ") + m_name);
        return false;
    }
    // An earlier update killed in the middle of putting the new files in place is finished (or
    // undone) before anything else, so that exactly one version is there to update or start.
    QString tidied;
    InterruptedInstall::tidy(LauncherReplacement::installFolder(m_oldProgram), &tidied);
    m_valid = true;
    return true;
}

void MainWindow::refuseArguments(const QString &why)
{
    qWarning().noquote() << "arguments refused:" << why;
    QMessageBox::information(nullptr, tr("提示"), tr("非法操作"), QMessageBox::Ok);
}

void MainWindow::startDownload()
{
    if (!m_valid) {
        qDebug() << "download not started: the arguments were refused";
        return;
    }
    // An object without "pcUrl" passes checkArguments with an empty address, and it is stopped
    // here.
    if (m_packageUrl.isEmpty() || m_arguments.size() != 5) {
        qWarning() << "no package address";
        QMessageBox::information(nullptr, tr("提示"), tr("下载地址错误"), QMessageBox::Ok);
        return;
    }
    // Nothing is fetched for an update that could not be put in place anyway.
    QString why;
    if (!LauncherReplacement::checkInstallFolder(m_oldProgram, &why)) {
        qWarning().noquote() << "install folder refused:" << why;
        showUpdateFailure(
            tr("无法写入软件所在的文件夹%1，请确认有写入权限后重试")
                .arg(QDir::toNativeSeparators(LauncherReplacement::installFolder(m_oldProgram))));
        return;
    }
    // A download folder that cannot take the file is shown like a failed download, with the retry
    // button.
    if (!reservePackagePath()) {
        SlotDownload_Failed();
        return;
    }

    // m_downloader is a QPointer, so it is null once the old downloader is gone, and deleting null
    // does nothing; a retry never leaves two downloaders reporting to the window.
    delete m_downloader;
    m_downloader = new DownLoadFileHttps(m_packageUrl, m_downloadFolder, this);
    // Only the file name is passed: joined with m_downloadFolder it names the very file reserved
    // earlier.
    m_downloader->setFileName(QFileInfo(m_packagePath).fileName());
    connect(m_downloader, &DownLoadFileHttps::sigDownFailed, this,
            &MainWindow::SlotDownload_Failed);
    qDebug().noquote() << "downloading" << m_packageUrl << "to" << m_packagePath;
    m_downloader->downloadFile();
}

bool MainWindow::reservePackagePath()
{
    // The package's own name may be a file the user keeps in the download folder; the updater
    // saves under a name created for it alone, and a retry reuses that name.
    if (!m_packagePath.isEmpty())
        return true;
    if (!QDir().mkpath(m_downloadFolder)) {
        qWarning().noquote() << "cannot create the download folder" << m_downloadFolder;
        return false;
    }
    const QString suffix = PackageFileName::isPlain(m_packageFileName)
                               ? m_packageFileName
                               : QStringLiteral("update.zip");
    // XXXXXX becomes a unique part, so a package "pkg.zip" is saved as something like
    // "UpgradeSoftware-k3P9qZ-pkg.zip"; open() creates the file, which claims the name.
    QTemporaryFile reserved(m_downloadFolder + QStringLiteral("/UpgradeSoftware-XXXXXX-") + suffix);
    // The empty file must outlive this object, which closes it at scope exit, so that the
    // downloader can write to that path.
    reserved.setAutoRemove(false);
    if (!reserved.open()) {
        qWarning().noquote() << "cannot create a file in" << m_downloadFolder
                             << reserved.errorString();
        return false;
    }
    m_packagePath = reserved.fileName();
    return true;
}

void MainWindow::sltProgress(qreal progress)
{
    // Negative while the server has not announced a length, not finite for an announced length
    // of 0: neither says anything about the progress.
    if (!std::isfinite(progress) || progress < 0)
        return;
    // The progress is a fraction: 0.42 shows 42, while 1.5 (150) is ignored, so the bar never goes
    // past full.
    if (progress * 100 <= 100)
        ui->progressBar->setValue(static_cast<int>(progress * 100));
}

void MainWindow::SlotDownload_Failed()
{
    showUpdateFailure(tr("请确保网络通畅"));
}

void MainWindow::showUpdateFailure(const QString &hint)
{
    // Shared by every failure before unpacking: the bar is reset and hidden, and the retry button,
    // which shows it again, takes its place.
    ui->progressBar->setValue(0);
    ui->progressBar->hide();
    ui->QBtn_retry->show();
    ui->label_download_tie->setText(hint);
    ui->label_model->setText(tr("软件更新失败"));
}

void MainWindow::sltDownloadFinished()
{
    ui->label_loadover->show();
    ui->label_download_tie->setText(tr("下载完成，窗口即将自动关闭"));

    // The support log keeps only the start of the machine identity in it.
    qDebug().noquote() << "collection download log:" << m_logBody;
    // The outcome is only logged; a failed post does not hold up the update.
    const FormPost::Outcome posted = FormPost::post(m_logAddress, m_logBody.toUtf8());
    if (posted.error != QNetworkReply::NoError)
        qDebug().noquote() << posted.errorName << posted.errorString;
    qDebug() << "[REV]" << posted.body;

    // False only when the user cancelled, and the application is then already asked to exit.
    if (!waitForLauncherToEnd())
        return;
    QTimer::singleShot(unpackDelayMs, this, &MainWindow::unpackAndRestart);
}

bool MainWindow::waitForLauncherToEnd()
{
    // Matched case-sensitively, so an image listed as "Foo.EXE" for the name "Foo" does not count
    // as running.
    const QString image = m_name + QStringLiteral(".exe");
    // The updater gives "tasklist" less time than the launcher's watch does.
    const int tasklistWaitMs = 3000;
    // Checked again after every "closed" click: the loop ends only when the image is gone from the
    // list or the user cancels.
    while (platform::runningImageNames(tasklistWaitMs).contains(image, Qt::CaseSensitive)) {
        QMessageBox ask(QMessageBox::NoIcon, tr("提示"),
                        tr("请关闭%1应用以便继续更新").arg(m_name));
        QPushButton *cancel = ask.addButton(tr("取消"), QMessageBox::RejectRole);
        ask.addButton(tr("已关闭"), QMessageBox::AcceptRole);
        ask.exec();
        if (ask.clickedButton() == cancel) {
            qDebug() << "update cancelled while" << image << "was running";
            // exit() takes effect only once control returns to the event loop; the false return
            // keeps the caller from scheduling the unpack in the meantime.
            QCoreApplication::exit(0);
            return false;
        }
    }
    return true;
}

void MainWindow::unpackAndRestart()
{
    const QString folder = LauncherReplacement::installFolder(m_oldProgram);
    QString why;
    // On failure install leaves the old files as they were, so a retry starts from the same state;
    // unpacked() reports this result.
    m_unpacked = LauncherReplacement::install(m_packagePath, folder, m_name, &why);
    if (!m_unpacked) {
        qWarning().noquote() << "update not installed:" << why;
        showUnpackFailure();
        return;
    }
    m_newProgram = LauncherReplacement::programPath(folder, m_name);
    const QString program = m_newProgram;
    // Program and folder are copied into the task, so the pool thread reads nothing of the window;
    // the watcher hands the bool to onLauncherStartFinished.
    m_launcherStart.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [program, folder] {
        return LauncherReplacement::startProgram(program, folder);
    }));
}

void MainWindow::onLauncherStartFinished()
{
    // result() does not block here: finished is emitted only after the task has returned.
    if (m_launcherStart.result()) {
        qDebug() << "Application started successfully.";
        // Only now: until the new launcher runs, the failure text points the user at the package.
        if (!QFile::remove(m_packagePath))
            qWarning().noquote() << "cannot remove the downloaded package" << m_packagePath;
        ui->label_model->setText(tr("软件更新成功"));
        ui->label_loadover->hide();
        // The quit waits quitDelayMs so that the success text stays visible; the new launcher was
        // started as a process of its own.
        QTimer::singleShot(quitDelayMs, qApp, &QCoreApplication::quit);
        return;
    }
    qDebug() << "Failed to start the application.";
    // unpacked() reports false whenever the run did not end with the new launcher running; a retry
    // repeats the whole run from the download.
    m_unpacked = false;
    showUnpackFailure();
}

void MainWindow::showUnpackFailure()
{
    ui->progressBar->setValue(0);
    ui->progressBar->hide();
    ui->QBtn_retry->show();
    ui->label_model->setText(tr("软件解压更新失败"));
    ui->label_download_tie->setText(
        tr("软件解压运行失败，可以按重试再来一次\n或者找到%1文件自行解压运行")
            .arg(QDir::toNativeSeparators(m_packagePath)));
    ui->label_loadover->hide();
}

void MainWindow::on_QBtn_retry_clicked()
{
    ui->QBtn_retry->hide();
    ui->label_loadover->hide();
    ui->label_download_tie->setText(tr("软件正在下载，请勿关闭窗口"));
    ui->progressBar->show();
    // Parses the same arguments again and repeats the interrupted-install tidy; m_packagePath
    // stays set, so the download reuses the reserved file.
    checkArguments();
    // startDownload itself returns at once when checkArguments failed.
    QTimer::singleShot(retryDelayMs, this, &MainWindow::startDownload);
}
