// The Windows launcher's whole road from a tile under wine: the catalogue from the service
// stand-in over TLS through Windows' own TLS stack (the stand-in's authority trusted through
// QUILLOMAT_EXTRA_CA), the package download, its unpacking into the store, the start of the
// Windows demo application with the three arguments, and its WM_COPYDATA message to the window
// it finds by the title, which brings the window back.
#include "app/mainwindow.h"
#include "common/appglobals.h"
#include "common/launcherstate.h"
#include "tests/support/modalboxguard.h"
#include "tests/win/qt/scratchuserfolders.h"
#include "tests/win/qt/standinfiles.h"
#include "ui/mypushbutton.h"
#include "ui/setlanguage.h"

#include <QApplication>
#include <QDeadlineTimer>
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

const QString catalogueRequestPath = QStringLiteral("/api/v1/machine/collectionInfo");
const QString downloadLogPath = QStringLiteral("/api/v1/machine/saveDownloadLog");
const QString demoModel = QStringLiteral("DSP-816");

// Counts the times the window was hidden: the launcher hides while the application runs.
class HideCounter : public QObject
{
public:
    int hidden = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            ++hidden;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class WinApplicationRoadTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tileTakesTheWholeRoad_data();
    void tileTakesTheWholeRoad();

private:
    QList<int> states() const;
    QString status() const;
    QString storePath() const;
    QList<QJsonObject> demoRecords(const QString &event) const;

    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QSignalSpy> m_states;
    std::unique_ptr<ModalBoxGuard> m_boxes;
};

void WinApplicationRoadTest::initTestCase()
{
    QVERIFY2(!standinfiles::stateFolder().isEmpty(),
             "QUILLOMAT_STANDIN_DIR is not set: run through the stand-in wrapper");
    QVERIFY(!qEnvironmentVariableIsEmpty("QUILLOMAT_SERVICE_HOST"));
    QVERIFY(!qEnvironmentVariableIsEmpty("QUILLOMAT_EXTRA_CA"));
    QString why;
    QVERIFY2(redirectUserFolders(m_dir.filePath(QStringLiteral("user")), &why), qPrintable(why));
    qputenv("QUILLOMAT_DEMOAPP_RECORD",
            QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("launches.jsonl"))).toUtf8());
}

void WinApplicationRoadTest::init()
{
    SetLanguage::instance()->changeLanguage(AppGlobals::LanguageChinese);
    QSettings(AppGlobals::productName(), QStringLiteral("jsondata")).clear();
    QDir(storePath()).removeRecursively();
    QFile::remove(m_dir.filePath(QStringLiteral("launches.jsonl")));
    qputenv("QUILLOMAT_DEMOAPP_DELAY_MS", "800");
    qputenv("QUILLOMAT_DEMOAPP_COMMAND", "close");
    qunsetenv("QUILLOMAT_DEMOAPP_TOKEN");
    m_boxes.reset(new ModalBoxGuard);
}

void WinApplicationRoadTest::cleanup()
{
    m_states.reset();
    m_window.reset();
    m_boxes.reset();
}

QList<int> WinApplicationRoadTest::states() const
{
    QList<int> codes;
    for (const QList<QVariant> &args : qAsConst(*m_states))
        codes << args.at(0).toInt();
    return codes;
}

QString WinApplicationRoadTest::status() const
{
    return m_window->findChild<QLabel *>(QStringLiteral("label_check_nodevice"))->text();
}

QString WinApplicationRoadTest::storePath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/KV_DSP_APP/");
}

QList<QJsonObject> WinApplicationRoadTest::demoRecords(const QString &event) const
{
    QList<QJsonObject> out;
    QFile file(m_dir.filePath(QStringLiteral("launches.jsonl")));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (record.value(QStringLiteral("event")).toString() == event)
                out << record;
        }
    }
    return out;
}

void WinApplicationRoadTest::tileTakesTheWholeRoad_data()
{
    QTest::addColumn<QByteArray>("sentToken"); // empty: the token the application was given
    QTest::addColumn<bool>("searches");        // the window looks for a unit when it comes back

    // Its own token: back to what the window showed before the tile, at once.
    QTest::newRow("own token") << QByteArray() << false;
    // Any other token is not the application the launcher started: it looks again.
    QTest::newRow("another token") << QByteArray("0123456789abcdef0123456789abcdef") << true;
}

void WinApplicationRoadTest::tileTakesTheWholeRoad()
{
    QFETCH(QByteArray, sentToken);
    QFETCH(bool, searches);
    if (!sentToken.isEmpty())
        qputenv("QUILLOMAT_DEMOAPP_TOKEN", sentToken);
    const int requestsBefore = standinfiles::requests().size();

    m_window.reset(new MainWindow);
    m_states.reset(new QSignalSpy(m_window.get(), &MainWindow::uiStateChanged));
    HideCounter hides;
    m_window->installEventFilter(&hides);
    m_window->show();

    // The catalogue came over TLS: the tiles are there, and no unit (none exists under wine).
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未检测到设备！"), 60000);
    myPushButton *tile = nullptr;
    for (myPushButton *b : m_window->findChildren<myPushButton *>()) {
        if (b->accessibleName() == demoModel)
            tile = b;
    }
    QVERIFY(tile);
    QTRY_VERIFY_WITH_TIMEOUT(tile->isEnabled(), 10000);
    m_states->clear();
    QTest::mouseClick(tile, Qt::LeftButton);

    // Downloaded, unpacked into the store, started with the title, "demo" and the token.
    QTRY_VERIFY_WITH_TIMEOUT(!demoRecords(QStringLiteral("started")).isEmpty(), 90000);
    QVERIFY2(m_boxes->unexpected().isEmpty(),
             qPrintable(m_boxes->unexpected().join(QLatin1Char('\n'))));
    const QJsonArray args =
        demoRecords(QStringLiteral("started")).first().value(QStringLiteral("arguments")).toArray();
    QCOMPARE(args.size(), 3);
    QCOMPARE(args.at(0).toString(), AppGlobals::windowTitle());
    QCOMPARE(args.at(1).toString(), QStringLiteral("demo"));
    const QString token = args.at(2).toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(token).hasMatch(),
             qPrintable(token));
    QVERIFY(QFileInfo(storePath() + demoModel + QStringLiteral(".exe")).isFile());
    QVERIFY(states().contains(LauncherState::Downloading));
    QVERIFY(states().contains(LauncherState::Starting));

    // The message went to the window found by its title; the window hid meanwhile and is back.
    QTRY_VERIFY_WITH_TIMEOUT(!demoRecords(QStringLiteral("message")).isEmpty(), 30000);
    const QJsonObject message = demoRecords(QStringLiteral("message")).first();
    QCOMPARE(message.value(QStringLiteral("text")).toString(),
             (sentToken.isEmpty() ? token : QString::fromLatin1(sentToken)) +
                 QStringLiteral("__MR__close"));
    QVERIFY2(message.value(QStringLiteral("sent")).toBool(),
             qPrintable(message.value(QStringLiteral("error")).toString()));
    QVERIFY(hides.hidden >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tile->isEnabled(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("未检测到设备！"), 10000);
    // A demonstration never names its model as the connected unit's.
    QVERIFY(!states().contains(LauncherState::CurrentModel));
    const QList<int> afterStart = states().mid(states().lastIndexOf(LauncherState::Starting));
    if (searches)
        QTRY_VERIFY_WITH_TIMEOUT(states()
                                     .mid(states().lastIndexOf(LauncherState::Starting))
                                     .contains(LauncherState::Detecting),
                                 10000);
    else
        QVERIFY2(!afterStart.contains(LauncherState::Detecting),
                 "the window came back through a search, not through the message");

    // Every exchange went over TLS 1.2 or later; the catalogue asks for TLS 1.2 exactly.
    const QList<QJsonObject> seen = standinfiles::requests().mid(requestsBefore);
    QStringList paths;
    for (const QJsonObject &request : seen) {
        const QString tls = request.value(QStringLiteral("tls")).toString();
        const QString path = request.value(QStringLiteral("path")).toString();
        paths << path + QLatin1Char(' ') + tls;
        QVERIFY2(tls == QLatin1String("TLSv1.2") || tls == QLatin1String("TLSv1.3"),
                 qPrintable(path + QStringLiteral(": ") + tls));
        if (path == catalogueRequestPath)
            QCOMPARE(tls, QStringLiteral("TLSv1.2"));
    }
    const QString seenText = paths.join(QStringLiteral(", "));
    QVERIFY2(paths.filter(catalogueRequestPath).size() == 1, qPrintable(seenText));
    QVERIFY2(paths.filter(QStringLiteral(".zip")).size() == 1, qPrintable(seenText));
    // The download was reported with the model and this machine's identity.
    const QList<QJsonObject> logs = standinfiles::requestsTo(downloadLogPath);
    QVERIFY2(!logs.isEmpty(), qPrintable(seenText));
    QVERIFY(logs.last()
                .value(QStringLiteral("body"))
                .toString()
                .contains(QStringLiteral("macName=") + demoModel));
}

QTEST_MAIN(WinApplicationRoadTest)
#include "tst_win_applicationroad.moc"
