#include "common/appglobals.h"
#include "common/servicelimits.h"
#include "online/checkupgrade.h"
#include "online/machineidentity.h"
#include "online/tlstrust.h"
#include "tests/support/debuglines.h"
#include "tests/support/servicestandin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

const QString cataloguePath = QStringLiteral("/api/v1/machine/collectionInfo");

// Exchanges with the local stand-in end in well under a second; reading the system roots takes
// over 15 s under ASan beside another test on two cores. Each wait ends on its event, so
// the limit only decides when a test gives up.
constexpr int kEventLimitMs = 120000;
// Target of saveDownloadLog; the blocking and failure cases place faults here.
const QString downloadLogPath = QStringLiteral("/api/v1/machine/saveDownloadLog");

// Scans the captured debug lines from index from onward and returns the first whose text starts
// with start, or -1. Passing an earlier match as from checks order: searching from the error line
// and getting a larger index shows the second line came after it.
int indexOfMessage(const QString &start, int from = 0)
{
    for (int i = from; i < debuglines::recorded().size(); ++i) {
        if (debuglines::recorded().at(i).startsWith(start))
            return i;
    }
    return -1;
}

// Only name and mcu vary, so two entries built here differ in just those fields and the whole
// macList can be compared as sent.
QJsonObject modelEntry(const QString &name, const QString &mcu)
{
    return {{QStringLiteral("macName"), name},
            {QStringLiteral("mcuVersion"), mcu},
            {QStringLiteral("pcUrl"), QStringLiteral("https://example.invalid/p.zip")},
            {QStringLiteral("version"), QStringLiteral("V2.0.1")},
            {QStringLiteral("uuid"), QStringLiteral("0b7e6f62-0001")}};
}

// Whitespace-free output gives an exact byte count, which the cap rows need to pad a body to
// exactly the limit.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Restores an environment variable when the test leaves its scope.
class EnvironmentOverride
{
public:
    // Keeps whether the variable was set as well as its old value, so a variable that was unset is
    // unset again rather than left set to an empty value.
    EnvironmentOverride(const char *name, const QByteArray &value)
        : m_name(name), m_old(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    // Runs at scope exit even when a QVERIFY returns early, so one row's host or CA setting never
    // leaks into the next.
    ~EnvironmentOverride()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Keeps the pointer as given; every caller here passes a string literal.
    const char *m_name;
    QByteArray m_old;
    bool m_wasSet;
};

// Caps the size of files this process may write, so that a write fails half-way like on a full
// disk. SIGXFSZ is ignored meanwhile so the failing write returns an error instead of killing us.
class FileSizeLimit
{
public:
    // Only the soft limit is lowered; the hard limit stays, so the destructor can raise the soft
    // limit back.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Ignoring the signal before lowering the limit makes an oversized write fail with an
        // error instead of stopping the whole process.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The old limit comes back before the old handler, so no write between the two can raise
    // SIGXFSZ under the default handler.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

class TestCheckUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void firstRequestWaitsForTheSystemRootsWithoutBlocking();
    void catalogueOutcome_data();
    void catalogueOutcome();
    void failedCatalogueReportsErrorBeforeHandler();
    void catalogueLanguageMark_data();
    void catalogueLanguageMark();
    void productNameWithSpacesIsPercentEncoded();
    void hostFromEnvironment();

    void fetchToFile_data();
    void fetchToFile();
    void fetchToFileKeepsExistingFileOnHttpError();
    void fetchToFileWriteFailureLeavesNoFile();
    void fetchToFileBodyCutOffAfter200();
    void fetchToFileWriteFailureKeepsTheExistingFile();
    void fetchToFileSizeCap_data();
    void fetchToFileSizeCap();

    void downloadLogBodyAndHeader_data();
    void downloadLogBodyAndHeader();
    void downloadLogBlocksUntilReplyWhileTimersRun();
    void failedDownloadLogOnlyLogs();

private:
    // Waits until the client has released the access manager of its catalogue request, which
    // happens only after the reply handler has run: the exchange is over then.
    bool waitForCatalogueExchange(CheckUpgrade &client);

    // Its faults and request log would carry over between cases, which is why init clears both.
    ServiceStandIn m_service;
    // Created once; files written by earlier rows stay, so cases that expect no file either check
    // that it was absent before or use a folder of their own.
    QTemporaryDir m_dir;
};

void TestCheckUpgrade::initTestCase()
{
    // Recording starts before anything else so the first exchange's debug lines are captured too.
    debuglines::startRecording();
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    // Must happen before any CheckUpgrade is built; the service address is read from the
    // environment, as hostFromEnvironment shows.
    m_service.exportEnvironment();
    QVERIFY(m_dir.isValid());
}

void TestCheckUpgrade::init()
{
    // Once the roots are in, requests go out at once and the manager-based wait below holds.
    bool rootsLoaded = false;
    // The flag is local and captured by reference; the wait below keeps it alive until the
    // callback has fired.
    TlsTrust::whenReady(this, [&rootsLoaded] { rootsLoaded = true; });
    // The event loop keeps running during the wait so the callback can fire.
    QVERIFY(QTest::qWaitFor([&rootsLoaded] { return rootsLoaded; }, kEventLimitMs));
    m_service.clearFaults();
    m_service.clearRequests();
    // Cleared per case so indexOfMessage only sees this case's lines.
    debuglines::recorded().clear();
    // Language rows change this; 1 sends the en mark, the default the other cases expect.
    AppGlobals::setCurrentLanguage(1);
}

// Waits on the release of the manager, not on loadOver, because several catalogue rows expect
// loadOver never to fire.
bool TestCheckUpgrade::waitForCatalogueExchange(CheckUpgrade &client)
{
    return QTest::qWaitFor(
        [&client]() { return client.findChildren<QNetworkAccessManager *>().isEmpty(); },
        kEventLimitMs);
}

// Must stay the first test: the system roots are read once per process.
void TestCheckUpgrade::firstRequestWaitsForTheSystemRootsWithoutBlocking()
{
    // One model is enough to show the reply was parsed.
    QVERIFY(m_service.putCatalogue(QByteArray("{\"data\":{\"macList\":[{\"macName\":\"A\"}]}}")));
    CheckUpgrade client;
    QSignalSpy loadOverSpy(&client, &CheckUpgrade::loadOver);
    client.requestCatalogue();
    // Waits on loadOver itself because this request may be held until the roots are read.
    QVERIFY(loadOverSpy.wait(kEventLimitMs));
    QCOMPARE(client.macList().size(), 1);
    // Exactly one request shows the held request went out once, not once per wait.
    QCOMPARE(m_service.requestsTo(QStringLiteral("/api/v1/machine/collectionInfo")).size(), 1);
}

void TestCheckUpgrade::catalogueOutcome_data()
{
    QTest::addColumn<QString>("fault"); // how the service answers
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("loadOver");
    QTest::addColumn<bool>("hasData");
    QTest::addColumn<int>("models");

    const QJsonArray twoModels{modelEntry(QStringLiteral("DSP-408"), QStringLiteral("DSP408V1")),
                               modelEntry(QStringLiteral("AMP 4X"), QStringLiteral("AMP4XV10"))};
    const QJsonObject ownEntry{
        {QStringLiteral("version"), AppGlobals::versionText()},
        {QStringLiteral("url"), QStringLiteral("https://example.invalid/q")}};
    const QJsonObject full{
        {QStringLiteral("code"), 200},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("macList"), twoModels},
                                             {QStringLiteral("appList"), QJsonArray{ownEntry}}}}};

    // Transport failures (refused, untrusted, 500) still emit loadOver but leave no data.
    QTest::newRow("connection refused") << "refused" << QByteArray() << true << false << 0;
    QTest::newRow("server certificate not trusted")
        << "untrusted" << QByteArray() << true << false << 0;
    QTest::newRow("HTTP 500") << "status" << QByteArray() << true << false << 0;
    // Replies that are not a JSON object with a data member emit nothing at all.
    QTest::newRow("not JSON") << "body" << QByteArray("{\"data\": {\"macList\": [") << false
                              << false << 0;
    QTest::newRow("HTML page") << "html" << QByteArray() << false << false << 0;
    QTest::newRow("empty object") << "empty" << QByteArray() << false << false << 0;
    QTest::newRow("JSON array at the top") << "body" << QByteArray("[1,2]") << false << false << 0;
    QTest::newRow("no data member")
        << "body" << compact({{QStringLiteral("code"), 500}}) << false << false << 0;
    // Once data is an object, loadOver fires and m_hasData is set even when macList is missing,
    // not an array or empty.
    QTest::newRow("data is an empty object")
        << "body" << compact({{QStringLiteral("data"), QJsonObject()}}) << true << true << 0;
    QTest::newRow("data without macList")
        << "body"
        << compact({{QStringLiteral("data"),
                     QJsonObject{{QStringLiteral("appList"), QJsonArray{ownEntry}}}}})
        << true << true << 0;
    QTest::newRow("macList not an array")
        << "body"
        << compact({{QStringLiteral("data"),
                     QJsonObject{{QStringLiteral("macList"), QStringLiteral("none")}}}})
        << true << true << 0;
    QTest::newRow("empty macList")
        << "body"
        << compact(
               {{QStringLiteral("data"), QJsonObject{{QStringLiteral("macList"), QJsonArray()}}}})
        << true << true << 0;
    QTest::newRow("full reply") << "catalogue" << compact(full) << true << true << 2;

    // A reply is held whole in memory: past the cap it is a failed request, however it comes.
    const qint64 cap = ServiceLimits::MaxCatalogueReplyBytes;
    // With the compact reply N bytes long, appending cap minus N spaces gives exactly cap bytes;
    // trailing whitespace still parses, so the row is accepted and one more space pushes it over.
    const QByteArray atCap = compact(full) + QByteArray(cap - compact(full).size(), ' ');
    QTest::newRow("catalogue at the cap") << "catalogue" << atCap << true << true << 2;
    QTest::newRow("catalogue above the cap") << "catalogue" << (atCap + ' ') << true << false << 0;
    // Neither the endless reply nor the announced length ever delivers a body under the cap; both
    // must end as failed requests.
    QTest::newRow("endless reply") << "endless" << QByteArray() << true << false << 0;
    QTest::newRow("length above the cap announced")
        << "announced" << QByteArray() << true << false << 0;
}

void TestCheckUpgrade::catalogueOutcome()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, body);
    QFETCH(bool, loadOver);
    QFETCH(bool, hasData);
    QFETCH(int, models);

    // A usable catalogue is in place, so that a row without one fails for its own reason only.
    QVERIFY(m_service.putCatalogue(QByteArray("{\"data\":{\"macList\":[{}]}}")));
    // Held in a pointer so only the rows that need an override get one, and it lasts until the
    // client is gone.
    std::unique_ptr<EnvironmentOverride> environment;
    if (fault == QLatin1String("refused"))
        environment = std::make_unique<EnvironmentOverride>(
            "QUILLOMAT_SERVICE_HOST", ServiceStandIn::closedPortHost().toUtf8());
    else if (fault == QLatin1String("untrusted"))
        environment = std::make_unique<EnvironmentOverride>("QUILLOMAT_EXTRA_CA", QByteArray());
    else if (fault == QLatin1String("status"))
        m_service.setStatus(cataloguePath, 500);
    else if (fault == QLatin1String("body"))
        m_service.setBody(cataloguePath, 200, "application/json;charset=UTF-8", body);
    else if (fault == QLatin1String("html"))
        m_service.setHtml(cataloguePath);
    else if (fault == QLatin1String("empty"))
        m_service.setEmptyJson(cataloguePath);
    else if (fault == QLatin1String("catalogue"))
        QVERIFY(m_service.putCatalogue(body));
    else if (fault == QLatin1String("endless"))
        m_service.setEndless(cataloguePath);
    else if (fault == QLatin1String("announced"))
        m_service.setStall(cataloguePath, 4096, qint64(1) << 40);

    CheckUpgrade client;
    QSignalSpy loadOverSpy(&client, &CheckUpgrade::loadOver);
    client.requestCatalogue();
    // Waiting on the manager's release covers rows with and without loadOver alike.
    QVERIFY(waitForCatalogueExchange(client));

    QCOMPARE(loadOverSpy.count(), loadOver ? 1 : 0);
    QCOMPARE(client.m_hasData, hasData);
    QCOMPARE(client.macList().size(), models);
    if (models > 0) {
        // Compares with the macList actually sent, so the padded at-cap body must give the same
        // two entries as the full reply.
        const QJsonArray sent = QJsonDocument::fromJson(body)
                                    .object()
                                    .value(QStringLiteral("data"))
                                    .toObject()
                                    .value(QStringLiteral("macList"))
                                    .toArray();
        QCOMPARE(client.macList(), sent);
    }
    // A reply with "data" is announced in the catalogue line, whatever its lists hold.
    QCOMPARE(indexOfMessage(QStringLiteral("[@@@@@]")) >= 0, hasData);
    // A refused reply says why.
    const bool aboveCap = fault == QLatin1String("endless") ||
                          fault == QLatin1String("announced") ||
                          body.size() > ServiceLimits::MaxCatalogueReplyBytes;
    // The refusal line appears for the endless and announced rows and for any body longer than the
    // cap, and for no other row.
    QCOMPARE(indexOfMessage(QStringLiteral("catalogue reply above")) >= 0, aboveCap);
}

// Qt delivers a failed reply's error and the end of its transfer as separate events from its
// network thread, with a large error page further apart: releasing the reply on the error can
// lose the end and with it loadOver. The race is timing-dependent, hence several rounds.
void TestCheckUpgrade::failedCatalogueReportsErrorBeforeHandler()
{
    // A 4 MiB error page widens the gap between the error and the end of the transfer.
    m_service.setBody(cataloguePath, 404, "text/html", QByteArray(4 * 1024 * 1024, 'x'));
    for (int round = 0; round < 5; ++round) {
        // Cleared per round so each round's order check sees only its own lines.
        debuglines::recorded().clear();
        CheckUpgrade client;
        QSignalSpy loadOverSpy(&client, &CheckUpgrade::loadOver);
        client.requestCatalogue();
        QVERIFY2(loadOverSpy.wait(kEventLimitMs),
                 qPrintable(QStringLiteral("round %1").arg(round)));

        const int errorLine = indexOfMessage(QStringLiteral("Error: ContentNotFoundError"));
        const int handlerLine = indexOfMessage(QStringLiteral("POST request error: "));
        QVERIFY2(errorLine >= 0, qPrintable(debuglines::recorded().join(QLatin1Char('\n'))));
        // The handler's line must come strictly after the error line; a missing handler line gives
        // -1 and fails too.
        QVERIFY2(handlerLine > errorLine, qPrintable(debuglines::recorded().join(QLatin1Char('\n'))));
        QVERIFY(!client.m_hasData);
        // The client is destroyed at the end of each round, so the exchange must be over first.
        QVERIFY(waitForCatalogueExchange(client));
    }
}

void TestCheckUpgrade::catalogueLanguageMark_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QByteArray>("mark");
    // Only language 2 sends zh; unset (0), English (1) and Spanish (3) all send en.
    QTest::newRow("unset") << 0 << QByteArray("en");
    QTest::newRow("English") << 1 << QByteArray("en");
    QTest::newRow("Chinese") << 2 << QByteArray("zh");
    QTest::newRow("Spanish sends en") << 3 << QByteArray("en");
}

void TestCheckUpgrade::catalogueLanguageMark()
{
    QFETCH(int, language);
    QFETCH(QByteArray, mark);
    AppGlobals::setCurrentLanguage(language);
    // An empty object is enough; only the outgoing query is checked.
    QVERIFY(m_service.putCatalogue(QByteArray("{}")));

    CheckUpgrade client;
    client.requestCatalogue();
    QVERIFY(waitForCatalogueExchange(client));

    const auto received = m_service.requestsTo(cataloguePath);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().method, QByteArray("GET"));
    // The parameters go out in a fixed order, so the query is compared as one string.
    QCOMPARE(received.first().query, "type=2&langMark=" + mark + "&name=Quillomat");
}

void TestCheckUpgrade::productNameWithSpacesIsPercentEncoded()
{
    QVERIFY(m_service.putCatalogue(QByteArray("{}")));
    CheckUpgrade client;
    // A zero return is expected when the request is issued; the product name goes through
    // catalogueQueryPath, which encodes its spaces as %20, and the 2 gives langMark=zh as in the
    // language rows.
    QCOMPARE(client.sendGetRequest(
                 CheckUpgrade::catalogueQueryPath(QStringLiteral("Quillo Mat Pro"), 2)),
             0);
    QVERIFY(waitForCatalogueExchange(client));

    const auto received = m_service.requestsTo(cataloguePath);
    QCOMPARE(received.size(), 1);
    QCOMPARE(
        received.first().target,
        QByteArray("/api/v1/machine/collectionInfo?type=2&langMark=zh&name=Quillo%20Mat%20Pro"));
}

void TestCheckUpgrade::hostFromEnvironment()
{
    EnvironmentOverride host("QUILLOMAT_SERVICE_HOST", "service.example.test:4443");
    // host:port given without a scheme comes back as an https address ending in a slash.
    QCOMPARE(CheckUpgrade::serviceBaseAddress(),
             QStringLiteral("https://service.example.test:4443/"));
}

// Result codes seen here: 0 the file was written, -1 the server or connection failed, -2 the local
// file could not be written.
void TestCheckUpgrade::fetchToFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("destination"); // relative to the test folder
    QTest::addColumn<int>("result");
    // How many requests the server saw; 0 where the network layer decides (it resends a GET
    // whose connection closed without an answer).
    QTest::addColumn<int>("requests");

    // A 200 answer writes the whole body and the server sees one request.
    QTest::newRow("200 writes the file") << QString() << "ok.png" << 0 << 1;
    QTest::newRow("404") << "404"
                         << "missing.png" << -1 << 1;
    // Both redirect targets serve the same bytes as the source, so a followed redirect would
    // return 0; -1 proves it was not followed.
    QTest::newRow("redirect is not followed") << "redirect"
                                              << "moved.png" << -1 << 1;
    QTest::newRow("relative redirect is not followed") << "relative"
                                                       << "moved2.png" << -1 << 1;
    // Request count 0 skips the count check, since the network layer may resend this GET.
    QTest::newRow("connection dropped") << "drop"
                                        << "dropped.png" << -1 << 0;
    // Local failures still reach the server once: the target is opened only after the request is
    // made.
    QTest::newRow("destination folder missing") << QString() << "no/such/folder/x.png" << -2 << 1;
    QTest::newRow("destination is a folder") << QString() << "." << -2 << 1;
    // Absolute destinations are used as they are, so /dev/full takes the open and fails on the
    // write.
    QTest::newRow("destination is a full disk") << QString() << "/dev/full" << -2 << 1;
}

void TestCheckUpgrade::fetchToFile()
{
    QFETCH(QString, fault);
    QFETCH(QString, destination);
    QFETCH(int, result);
    QFETCH(int, requests);

    const QByteArray cover = ServiceStandIn::filler(70000);
    QVERIFY(m_service.putFile(QStringLiteral("covers/a.png"), cover));
    QVERIFY(m_service.putFile(QStringLiteral("covers/b.png"), cover));
    const QString path = QStringLiteral("/covers/a.png");
    if (fault == QLatin1String("404"))
        m_service.setStatus(path, 404);
    else if (fault == QLatin1String("redirect"))
        m_service.setRedirect(path, QStringLiteral("{{base}}/covers/b.png"));
    else if (fault == QLatin1String("relative"))
        m_service.setRedirect(path, QStringLiteral("b.png"), 301);
    else if (fault == QLatin1String("drop"))
        m_service.setDrop(path);

    const QString target =
        destination.startsWith(QLatin1Char('/')) ? destination : m_dir.filePath(destination);
    // "." and /dev/full exist before the call, so only targets that were absent are checked to
    // stay absent.
    const bool existedBefore = QFileInfo::exists(target);
    CheckUpgrade client;
    QCOMPARE(client.fetchToFile(m_service.url(path), target), result);
    if (requests > 0)
        QCOMPARE(m_service.requests().size(), requests);

    // A 70000-byte body must arrive byte for byte.
    if (result == 0) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), cover);
    } else if (!existedBefore) {
        QVERIFY(!QFileInfo::exists(target));
    }
}

void TestCheckUpgrade::fetchToFileKeepsExistingFileOnHttpError()
{
    const QString target = m_dir.filePath(QStringLiteral("kept.png"));
    {
        QFile file(target);
        // Closed at the end of this block so the fetch sees the finished file.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("previous cover");
    }
    m_service.setStatus(QStringLiteral("/covers/gone.png"), 404);
    CheckUpgrade client;
    // A 404 gives -1 and must leave the old contents untouched.
    QCOMPARE(client.fetchToFile(m_service.url(QStringLiteral("/covers/gone.png")), target), -1);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("previous cover"));
}

// A destination that opens but takes only part of the body must not stay behind looking like a
// good image: -2 and no file.
void TestCheckUpgrade::fetchToFileWriteFailureLeavesNoFile()
{
    // 256 KiB against a 64 KiB file limit makes the write fail part-way through.
    const QByteArray cover = ServiceStandIn::filler(256 * 1024);
    QVERIFY(m_service.putFile(QStringLiteral("covers/big.png"), cover));
    const QString target = m_dir.filePath(QStringLiteral("big.png"));

    CheckUpgrade client;
    int result = 0;
    {
        // The limit covers only this call; its destructor lifts it before the checks and the
        // second fetch.
        FileSizeLimit limit(64 * 1024);
        result = client.fetchToFile(m_service.url(QStringLiteral("/covers/big.png")), target);
    }
    QCOMPARE(result, -2);
    QVERIFY(!QFileInfo::exists(target));

    // The same fetch without the limit works: the failure came from the write alone.
    QCOMPARE(client.fetchToFile(m_service.url(QStringLiteral("/covers/big.png")), target), 0);
    QCOMPARE(QFileInfo(target).size(), qint64(cover.size()));
}

void TestCheckUpgrade::fetchToFileBodyCutOffAfter200()
{
    const QString path = QStringLiteral("/covers/cut.png");
    m_service.setCutAfter(path, 20000, 100000);
    const QString target = m_dir.filePath(QStringLiteral("cut.png"));

    CheckUpgrade client;
    // A 200 whose body ends early still returns 0, and the file holds exactly the first 20000
    // bytes.
    QCOMPARE(client.fetchToFile(m_service.url(path), target), 0);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), ServiceStandIn::filler(100000).left(20000));
}

// A cover already in place must survive a fetch whose write fails half-way (a full disk).
void TestCheckUpgrade::fetchToFileWriteFailureKeepsTheExistingFile()
{
    QVERIFY(
        m_service.putFile(QStringLiteral("covers/big2.png"), ServiceStandIn::filler(256 * 1024)));
    // A folder of its own, so the listing below can only hold this case's files.
    QTemporaryDir folder(m_dir.filePath(QStringLiteral("keep-XXXXXX")));
    const QString target = folder.filePath(QStringLiteral("cover.png"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("good cover");
    }

    CheckUpgrade client;
    int result = 0;
    {
        FileSizeLimit limit(64 * 1024);
        result = client.fetchToFile(m_service.url(QStringLiteral("/covers/big2.png")), target);
    }
    // A failed write must give -2 while the earlier file keeps its text.
    QCOMPARE(result, -2);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("good cover"));
    // Hidden entries are listed too, so no partly written file may remain beside the cover.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("cover.png")});
}

void TestCheckUpgrade::fetchToFileSizeCap_data()
{
    QTest::addColumn<QString>("mode"); // how the body comes
    QTest::addColumn<int>("size");     // body length (announced length for "announced-cut")
    QTest::addColumn<int>("result");
    const int cap = int(ServiceLimits::MaxCoverImageBytes);
    // Refused on the announced length alone: only a few bytes ever come.
    QTest::newRow("announced above the cap") << "announced-cut" << 40 * 1024 * 1024 << -2;
    QTest::newRow("announced and sent above the cap") << "announced" << cap + 1 << -2;
    QTest::newRow("unannounced above the cap") << "unannounced" << cap + 1 << -2;
    // Exactly the cap succeeds and one byte more fails: the cap is inclusive.
    QTest::newRow("unannounced at the cap") << "unannounced" << cap << 0;
}

// Covers come from addresses in the catalogue: a huge answer must neither fill memory or disk
// nor replace the cover already there.
void TestCheckUpgrade::fetchToFileSizeCap()
{
    QFETCH(QString, mode);
    QFETCH(int, size);
    QFETCH(int, result);

    const QString path = QStringLiteral("/covers/huge.png");
    // announced-cut sends 4096 bytes under a large announced length; announced sends the full body
    // with its length; unannounced sends it without a length header.
    if (mode == QLatin1String("announced-cut"))
        m_service.setCutAfter(path, 4096, size);
    else if (mode == QLatin1String("announced"))
        m_service.setSlow(path, 1024 * 1024, 0, size);
    else
        m_service.setNoContentLength(path, size);

    QTemporaryDir folder(m_dir.filePath(QStringLiteral("cap-XXXXXX")));
    const QString target = folder.filePath(QStringLiteral("cover.png"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("good cover");
    }

    CheckUpgrade client;
    // On -2 the old cover must still be there and no other file left in the folder.
    QCOMPARE(client.fetchToFile(m_service.url(path), target), result);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (result == 0)
        QVERIFY(file.readAll() == ServiceStandIn::filler(size));
    else
        QCOMPARE(file.readAll(), QByteArray("good cover"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("cover.png")});
}

void TestCheckUpgrade::downloadLogBodyAndHeader_data()
{
    QTest::addColumn<QString>("macName");
    QTest::addColumn<QString>("version");
    QTest::newRow("plain") << QStringLiteral("DSP-408") << QStringLiteral("V2.0.1");
    // Spaces, ampersands and equals signs are expected in the body as given, not percent-encoded.
    QTest::newRow("space and ampersand go in unchanged")
        << QStringLiteral("AMP 4X & Co") << QStringLiteral("V1.0 beta&2");
    // Non-ASCII text is expected as its UTF-8 bytes.
    QTest::newRow("non-ASCII name as UTF-8") << QStringLiteral("功放 A=B") << QStringLiteral("V3");
}

void TestCheckUpgrade::downloadLogBodyAndHeader()
{
    QFETCH(QString, macName);
    QFETCH(QString, version);

    CheckUpgrade client;
    // The call blocks, so the request can be checked right after it returns without waiting.
    client.saveDownloadLog(macName, version);

    const auto received = m_service.requestsTo(downloadLogPath);
    QCOMPARE(received.size(), 1);
    const auto &request = received.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    const QString expected = QStringLiteral("type=2&macName=") + macName +
                             QStringLiteral("&originVersion=") + version +
                             QStringLiteral("&equipmentId=") + equipmentId();
    QCOMPARE(request.body, expected.toUtf8());
    // The reply is logged once the post returns.
    QVERIFY(indexOfMessage(QStringLiteral("[DownloadPostRequest---REV]")) >= 0);
}

// The call returns only once the service has answered, and the nested wait keeps timers (and
// with them other blocking exchanges, which nest and return first) running meanwhile.
void TestCheckUpgrade::downloadLogBlocksUntilReplyWhileTimersRun()
{
    const QByteArray answer("{\"code\":200,\"msg\":\"logged late\"}");
    // The answer is held back about one second, long enough for the timer below to fire first.
    m_service.setFault(downloadLogPath, {{QStringLiteral("mode"), QStringLiteral("body")},
                                         {QStringLiteral("delay"), 1.0},
                                         {QStringLiteral("body"), QString::fromUtf8(answer)}});
    QVERIFY(m_service.putFile(QStringLiteral("covers/inner.png"), QByteArray("inner")));
    const QString innerTarget = m_dir.filePath(QStringLiteral("inner.png"));

    CheckUpgrade client;
    QStringList order;
    // The timer fires 50 ms into the blocking call; its nested fetch must finish while the post is
    // still waiting.
    QTimer::singleShot(50, &client, [&]() {
        order << QStringLiteral("timer");
        const int inner =
            client.fetchToFile(m_service.url(QStringLiteral("/covers/inner.png")), innerTarget);
        order << QStringLiteral("inner fetch returned %1").arg(inner);
    });

    QElapsedTimer clock;
    clock.start();
    client.saveDownloadLog(QStringLiteral("DSP-408"), QStringLiteral("V2.0.1"));
    order << QStringLiteral("log returned");

    // 900 ms or more shows the call waited for the delayed answer instead of returning early.
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    // The timer and its inner fetch both finish before the post returns, so the nested wait keeps
    // timers running.
    QCOMPARE(order, QStringList({QStringLiteral("timer"), QStringLiteral("inner fetch returned 0"),
                                 QStringLiteral("log returned")}));
    QVERIFY(QFileInfo::exists(innerTarget));
    const int replyLine = indexOfMessage(QStringLiteral("[DownloadPostRequest---REV]"));
    QVERIFY(replyLine >= 0);
    // The logged reply must be the delayed answer.
    QVERIFY2(debuglines::recorded().at(replyLine).contains(QLatin1String("logged late")),
             qPrintable(debuglines::recorded().at(replyLine)));
}

void TestCheckUpgrade::failedDownloadLogOnlyLogs()
{
    // A closed port makes the post fail with ConnectionRefusedError.
    EnvironmentOverride host("QUILLOMAT_SERVICE_HOST", ServiceStandIn::closedPortHost().toUtf8());
    CheckUpgrade client;
    QSignalSpy loadOverSpy(&client, &CheckUpgrade::loadOver);
    client.saveDownloadLog(QStringLiteral("DSP-408"), QStringLiteral("V2.0.1"));

    const int errorLine = indexOfMessage(QStringLiteral("ConnectionRefusedError"));
    QVERIFY2(errorLine >= 0, qPrintable(debuglines::recorded().join(QLatin1Char('\n'))));
    // Even on failure the reply line is still logged, after the error line.
    QVERIFY(indexOfMessage(QStringLiteral("[DownloadPostRequest---REV]"), errorLine) > errorLine);
    QCOMPARE(loadOverSpy.count(), 0);
    QVERIFY(m_service.requestsTo(downloadLogPath).isEmpty());
}

// Runs with a QCoreApplication; no GUI is needed.
QTEST_GUILESS_MAIN(TestCheckUpgrade)
#include "tst_checkupgrade.moc"
