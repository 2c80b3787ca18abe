// The self-updater's window in this process, against the service stand-in: argument check,
// progress, download failure and retry, the download name, the install-folder check, catalogues.
#include "tests/support/servicestandin.h"
#include "updater/mainwindow.h"
#include "updater/roundprogressbar.h"
#include "updater/updaterlanguage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <cmath>
#include <limits>
#include <unistd.h>

namespace {

// The package's path on the service. `putFile` is given it without the leading slash.
const QString packagePath = QStringLiteral("/packages/Quillomat.zip");
const QString logPath = QStringLiteral("/api/v1/machine/saveCollectionDownloadLog");

// Answers every message box the window opens with its first button and keeps title and text.
class BoxCatcher : public QObject
{
public:
    // A message box opened with exec blocks in a nested event loop, in which this timer still
    // fires. Every 20 ms it answers each visible box, so a test never hangs on one.
    BoxCatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (!box || !box->isVisible())
                    continue;
                // Title and text are recorded in order of appearance, so tests can compare the
                // exact list of boxes shown.
                seen << QStringList{box->windowTitle(), box->text()};
                // Clicking the first button closes the box, so it is recorded only once.
                box->buttons().first()->click();
            }
        });
        m_timer.start(20);
    }
    QList<QStringList> seen;

private:
    QTimer m_timer;
};

QString requestObject(const QString &name, const QString &url)
{
    // The same compact JSON as the process tests use, with macName and pcUrl, as one argument.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("macName"), name},
                                                       {QStringLiteral("pcUrl"), url}})
                                 .toJson(QJsonDocument::Compact));
}

} // namespace

class UpdaterWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initialForm();
    void progressFractions_data();
    void progressFractions();
    void argumentCheck_data();
    void argumentCheck();
    void emptyPackageAddressIsRefusedWithoutRequest();
    void downloadFailureShowsRetryAndRetryDownloadsAgain();
    void downloadGoesToANameOfItsOwn();
    void unwritableInstallFolderFailsBeforeDownloading();
    void cataloguesTranslateEveryText_data();
    void cataloguesTranslateEveryText();

private:
    QStringList arguments(const QString &name, const QString &url) const;
    // `findChild` returns null for a missing label, and the tests dereference the result without
    // checking.
    QLabel *label(MainWindow &window, const char *name) const
    {
        return window.findChild<QLabel *>(QLatin1String(name));
    }

    ServiceStandIn m_service;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_install;
};

void UpdaterWindowTest::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    m_service.exportEnvironment();
}

void UpdaterWindowTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_install = m_dir->filePath(QStringLiteral("install"));
    QVERIFY(QDir().mkpath(m_install));
    // Downloads go to $HOME/Downloads when the user has named no other folder.
    qputenv("HOME", QFile::encodeName(m_dir->path()));
    m_service.clearRequests();
    m_service.clearFaults();
}

void UpdaterWindowTest::cleanup()
{
    // Runs after every test, also a failed one, so the temporary folder can be removed even after
    // the unwritable-folder test.
    QFile::setPermissions(m_install, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList UpdaterWindowTest::arguments(const QString &name, const QString &url) const
{
    // The first element stands for the program name as in argv, followed by the four updater
    // arguments, five elements in all.
    return {QStringLiteral("UpgradeSoftware.exe"), requestObject(name, url),
            m_install + QStringLiteral("/Quillomat.exe"), m_service.url(logPath),
            QStringLiteral("type=2&collectionName=Quillomat&originVersion=V1.0.0&equipmentId=e")};
}

void UpdaterWindowTest::initialForm()
{
    MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("软件更新"));
    QCOMPARE(label(window, "label_model")->text(), QString());
    QCOMPARE(label(window, "label_download_tie")->text(), QStringLiteral("更新准备中"));
    QCOMPARE(label(window, "label_loadover")->text(),
             QStringLiteral("正在对软件包进行更新，请稍后..."));
    QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("QBtn_retry"))->text(),
             QStringLiteral("重试"));
    QVERIFY(window.findChild<RoundProgressBar *>(QStringLiteral("progressBar")));
    QVERIFY(window.styleSheet().contains(QLatin1String("url(:/images/MainBK)")));
    QVERIFY(!QPixmap(QStringLiteral(":/images/MainBK")).isNull());
    QVERIFY(!QPixmap(QStringLiteral(":/images/progress_back")).isNull());
    QVERIFY(!QPixmap(QStringLiteral(":/images/progress_front")).isNull());
    QVERIFY(!QPixmap(QStringLiteral(":/images/logo")).isNull());
    // With HOME set in `init`, the default download folder is Downloads in the temporary folder.
    QCOMPARE(window.downloadFolder(), m_dir->filePath(QStringLiteral("Downloads")));
}

void UpdaterWindowTest::progressFractions_data()
{
    QTest::addColumn<qreal>("fraction");
    QTest::addColumn<int>("shown");
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    const qreal inf = std::numeric_limits<qreal>::infinity();
    // The indicator starts at 37 in every row, so "left as it was" shows as 37.
    QTest::newRow("half") << qreal(0.5) << 50;
    QTest::newRow("0.999 truncates") << qreal(0.999) << 99;
    QTest::newRow("complete") << qreal(1.0) << 100;
    // Any fraction above 1, negative, NaN or infinite leaves the bar unchanged at 37.
    QTest::newRow("1.005 of the announced size") << qreal(1.005) << 37;
    QTest::newRow("no length announced (negative)") << qreal(-0.25) << 37;
    QTest::newRow("large negative") << qreal(-5000.0) << 37;
    QTest::newRow("announced length 0, nothing read (NaN)") << nan << 37;
    QTest::newRow("announced length 0, bytes read (inf)") << inf << 37;
}

void UpdaterWindowTest::progressFractions()
{
    QFETCH(qreal, fraction);
    QFETCH(int, shown);
    MainWindow window;
    auto *bar = window.findChild<RoundProgressBar *>(QStringLiteral("progressBar"));
    // The slot is called directly to set a known starting value. The later emit proves that the
    // signal is connected to the same update.
    window.sltProgress(0.37);
    QCOMPARE(bar->value(), 37);
    emit window.sigProgress(fraction);
    QCOMPARE(bar->value(), shown);
}

void UpdaterWindowTest::argumentCheck_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("model");
    const QString url = QStringLiteral("https://example.invalid/p/Quillomat.zip");
    // The program name plus four arguments. The argument count the rows speak of excludes the
    // program name.
    const QStringList good = {QStringLiteral("UpgradeSoftware.exe"),
                              requestObject(QStringLiteral("Quillomat"), url),
                              QStringLiteral("/opt/q/Quillomat.exe"), QStringLiteral("https://x/"),
                              QStringLiteral("body")};
    QTest::newRow("four arguments") << good << true << QStringLiteral("更新中Quillomat");
    // `mid(0, 4)` drops the log body, which leaves three arguments after the program name.
    QTest::newRow("three arguments") << QStringList(good.mid(0, 4)) << false << QString();
    QTest::newRow("five arguments")
        << (good + QStringList{QStringLiteral("x")}) << false << QString();
    // Only the program name is left, with no arguments.
    QTest::newRow("none") << QStringList(good.mid(0, 1)) << false << QString();
    QStringList notObject = good;
    // Valid JSON, but an array, so the request object check must fail.
    notObject[1] = QStringLiteral("[1,2]");
    QTest::newRow("first argument not an object") << notObject << false << QString();
    // The name is started as a file in the install folder: it must stay there.
    QStringList escaping = good;
    escaping[1] = requestObject(QStringLiteral("../../bin/sh"), url);
    // The model label already shows the name when the path is found in it, so the refusal comes
    // after the label is set.
    QTest::newRow("name with a path") << escaping << false << QStringLiteral("更新中../../bin/sh");
}

void UpdaterWindowTest::argumentCheck()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(QString, model);
    BoxCatcher boxes;
    MainWindow window;
    window.setArguments(arguments);
    QCOMPARE(window.isValid(), valid);
    QCOMPARE(label(window, "label_model")->text(), model);
    if (valid) {
        QVERIFY(boxes.seen.isEmpty());
        QCOMPARE(label(window, "label_download_tie")->text(),
                 QStringLiteral("软件正在下载，请勿关闭窗口"));
    } else {
        QCOMPARE(boxes.seen,
                 (QList<QStringList>{{QStringLiteral("提示"), QStringLiteral("非法操作")}}));
        // A refused start downloads nothing, also when the download time comes.
        window.startDownload();
        QVERIFY(m_service.requests().isEmpty());
    }
}

void UpdaterWindowTest::emptyPackageAddressIsRefusedWithoutRequest()
{
    BoxCatcher boxes;
    MainWindow window;
    // These arguments pass the check, and only `startDownload` finds the package address empty.
    window.setArguments(arguments(QStringLiteral("Quillomat"), QString()));
    QVERIFY(window.isValid());
    window.startDownload();
    QCOMPARE(boxes.seen,
             (QList<QStringList>{{QStringLiteral("提示"), QStringLiteral("下载地址错误")}}));
    QVERIFY(m_service.requests().isEmpty());
}

void UpdaterWindowTest::downloadFailureShowsRetryAndRetryDownloadsAgain()
{
    m_service.setStatus(packagePath, 404);
    MainWindow window;
    // The window is shown so that `isVisible` on its children reflects their own state. In a
    // hidden window every child reports not visible.
    window.show();
    window.setArguments(arguments(QStringLiteral("Quillomat"), m_service.url(packagePath)));
    window.startDownload();
    auto *retry = window.findChild<QPushButton *>(QStringLiteral("QBtn_retry"));
    auto *bar = window.findChild<RoundProgressBar *>(QStringLiteral("progressBar"));
    QTRY_VERIFY_WITH_TIMEOUT(retry->isVisible(), 20000);
    QVERIFY(!bar->isVisible());
    QCOMPARE(label(window, "label_download_tie")->text(), QStringLiteral("请确保网络通畅"));
    QCOMPARE(label(window, "label_model")->text(), QStringLiteral("软件更新失败"));
    // One request only: the failure is not retried on its own.
    QCOMPARE(m_service.requestsTo(packagePath).size(), 1);
    // Nothing of the failed transfer is left where the package was to be saved.
    QVERIFY(!QFileInfo::exists(window.packagePath()));

    // The click hides the retry button and shows the bar at once. A second package request
    // follows, which fails again with the same 404.
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(!retry->isVisible());
    QVERIFY(bar->isVisible());
    QCOMPARE(label(window, "label_download_tie")->text(),
             QStringLiteral("软件正在下载，请勿关闭窗口"));
    QTRY_COMPARE_WITH_TIMEOUT(m_service.requestsTo(packagePath).size(), 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(retry->isVisible(), 20000);
}

void UpdaterWindowTest::downloadGoesToANameOfItsOwn()
{
    // The user's own file under the package's name must survive the update.
    const QString downloads = m_dir->filePath(QStringLiteral("Downloads"));
    QVERIFY(QDir().mkpath(downloads));
    QFile own(downloads + QStringLiteral("/Quillomat.zip"));
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write("the user's own file");
    own.close();
    // 5000 bytes, so the saved size shows that the whole package arrived.
    QVERIFY(m_service.putFile(QStringLiteral("packages/Quillomat.zip"), QByteArray(5000, 'p')));
    // Stop at the finished download: the window's later steps are the process tests' part.
    m_service.setFault(logPath, QJsonObject{{QStringLiteral("mode"), QStringLiteral("drop")}});

    MainWindow window;
    // The spy sees the signal, while the window's own handler is disconnected. The test thereby
    // stops at the finished download.
    QSignalSpy finished(&window, &MainWindow::sigDownloadFinished);
    QObject::disconnect(&window, &MainWindow::sigDownloadFinished, &window,
                        &MainWindow::sltDownloadFinished);
    window.setArguments(arguments(QStringLiteral("Quillomat"), m_service.url(packagePath)));
    window.startDownload();
    QVERIFY(finished.wait(20000));

    const QFileInfo saved(window.packagePath());
    QCOMPARE(saved.absolutePath(), QFileInfo(downloads).absoluteFilePath());
    // The saved name differs from the user's file but still ends in the package's name, and the
    // user's file keeps its content.
    QVERIFY2(saved.fileName() != QLatin1String("Quillomat.zip"), qPrintable(saved.fileName()));
    QVERIFY(saved.fileName().endsWith(QLatin1String("Quillomat.zip")));
    QCOMPARE(saved.size(), qint64(5000));
    QVERIFY(own.open(QIODevice::ReadOnly));
    QCOMPARE(own.readAll(), QByteArray("the user's own file"));
}

void UpdaterWindowTest::unwritableInstallFolderFailsBeforeDownloading()
{
    if (::geteuid() == 0)
        QSKIP("permissions do not stop root; the process tests use a read-only mount instead");
    QVERIFY(QFile::setPermissions(m_install, QFile::ReadOwner | QFile::ExeOwner));
    MainWindow window;
    window.show();
    window.setArguments(arguments(QStringLiteral("Quillomat"), m_service.url(packagePath)));
    window.startDownload();
    // This is checked right after `startDownload`, with no waiting, so the folder check fails
    // before any request is made.
    QVERIFY(window.findChild<QPushButton *>(QStringLiteral("QBtn_retry"))->isVisible());
    QCOMPARE(label(window, "label_model")->text(), QStringLiteral("软件更新失败"));
    QVERIFY(label(window, "label_download_tie")->text().contains(m_install));
    QVERIFY(m_service.requests().isEmpty());
}

void UpdaterWindowTest::cataloguesTranslateEveryText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("retry");
    // The number selects the catalogue through `cataloguePath`.
    QTest::newRow("English") << 1 << QStringLiteral("Retry");
    QTest::newRow("Japanese") << 2 << QStringLiteral("再試行");
}

void UpdaterWindowTest::cataloguesTranslateEveryText()
{
    QFETCH(int, code);
    QFETCH(QString, retry);
    QTranslator catalogue;
    QVERIFY(catalogue.load(UpdaterLanguage::cataloguePath(code)));
    const char *sources[] = {"软件更新",
                             "更新准备中",
                             "正在对软件包进行更新，请稍后...",
                             "重试",
                             "提示",
                             "非法操作",
                             "软件正在下载，请勿关闭窗口",
                             "更新中",
                             "下载地址错误",
                             "请确保网络通畅",
                             "软件更新失败",
                             "下载完成，窗口即将自动关闭",
                             "请关闭%1应用以便继续更新",
                             "取消",
                             "已关闭",
                             "软件更新成功",
                             "软件解压更新失败",
                             "软件解压运行失败，可以按重试再来一次\n或者找到%1文件自行解压运行",
                             "无法写入软件所在的文件夹%1，请确认有写入权限后重试"};
    for (const char *source : sources) {
        const QString translated = catalogue.translate("MainWindow", source);
        // `translate` returns an empty string for a missing entry. An entry equal to its source
        // counts as untranslated too.
        QVERIFY2(!translated.isEmpty() && translated != QString::fromUtf8(source), source);
        // Texts with a "%1" placeholder must keep it, or filling in the name or path would fail.
        if (QString::fromUtf8(source).contains(QLatin1String("%1")))
            QVERIFY2(translated.contains(QLatin1String("%1")), source);
    }
    QCOMPARE(catalogue.translate("MainWindow", "重试"), retry);

    // Installed, it reaches the window's own texts.
    QCoreApplication::installTranslator(&catalogue);
    MainWindow window;
    QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("QBtn_retry"))->text(), retry);
    QCoreApplication::removeTranslator(&catalogue);
}

// QTEST_MAIN creates a QApplication, which these widget tests need.
QTEST_MAIN(UpdaterWindowTest)
#include "tst_updaterwindow.moc"
