/*
 * Tests ApplicationStore on its own against ServiceStandIn, a local HTTPS service that serves ZIP
 * packages built by a Python script. Signal spies take the place of the launcher window, and
 * callbacks installed by makeStore answer the question and notice boxes. Each test fills the
 * shared ModelList, may plant an older program and record in the store, then calls
 * openApplication. It then checks the emitted states, the files under the store folder, the
 * settings records and the requests the service received. init wipes the store, the settings, the
 * service faults and the question counters before every test. cleanup empties the model list
 * afterwards.
 */
#include "app/applicationrecords.h"
#include "app/applicationstore.h"
#include "common/appglobals.h"
#include "common/launcherstate.h"
#include "device/modellist.h"
#include "online/checkupgrade.h"
#include "tests/support/servicestandin.h"
#include "tests/support/testpaths.h"
#include "unpack/safeunpacker.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// Path of the download-log endpoint. Tests count requests to it with requestsTo, so only the path
// matters here, not the host.
const QString logPath = QStringLiteral("/api/v1/machine/saveDownloadLog");

// Reading a file that cannot be opened gives the marker "<absent>" rather than empty bytes, so a
// missing program never compares equal to an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

// Succeeds only if the file opens and every byte is written. An empty buffer leaves a 0-byte file,
// which is how the crash-leftover case is built.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Warnings of the code under test (the unpacking worker's too), for checks that a refusal
// happened for the expected reason.
QMutex warningsLock;
// Shared with the unpacking worker's thread, so every read and write goes through warningsLock.
QStringList warningList;
// Holds the handler that qInstallMessageHandler returned in initTestCase. keepWarnings forwards
// every message to it, so QtTest still prints all output.
QtMessageHandler previousHandler = nullptr;

// Only QtWarningMsg messages are kept. Debug, info, critical and fatal messages are forwarded
// without being stored.
void keepWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg) {
        QMutexLocker lock(&warningsLock);
        warningList << message;
    }
    previousHandler(type, context, message);
}

// Returns a copy taken under the lock, so callers can filter it while the worker may still append.
QStringList warnings()
{
    QMutexLocker lock(&warningsLock);
    return warningList;
}

// Collects the first argument of each stateRequested emission in emission order. For example, two
// emissions Downloading then DownloadDone give {Downloading, DownloadDone}, which tests compare as
// a whole list.
QList<int> states(const QSignalSpy &spy)
{
    QList<int> codes;
    for (const QList<QVariant> &arguments : spy)
        codes << arguments.at(0).toInt();
    return codes;
}

} // namespace

// The application store on its own, against the HTTPS stand-in with real ZIP packages: the
// window is replaced by signal spies, the message boxes by answers the tests give.
class TestApplicationStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstUseDownloadsUnpacksRecordsAndLaunches();
    void installedWithSameUuidLaunchesWithoutQuestion();
    void changedUuidAsksOnce_data();
    void changedUuidAsksOnce();
    void secondOpenDuringQuestionIsIgnored();
    void downloadKeepsWorkingOnItsOwnModel();
    void refusesUnusableModelName_data();
    void refusesUnusableModelName();
    void refusesUnusablePackageName_data();
    void refusesUnusablePackageName();
    void leftoverPackageIsReplaced_data();
    void leftoverPackageIsReplaced();
    void deletionAfterUnpackSparesALaterDownload();
    void failedUnpackKeepsInstalledApplication_data();
    void failedUnpackKeepsInstalledApplication();
    void runningApplicationDelaysUnpacking();
    void windowKeepsRunningWhileUnpacking();
    void failedDownloadAllowsANewOne();
    void secondDownloadIsRefusedWhileOneRuns();
    void progressDisplay_data();
    void progressDisplay();
    void progressWithoutLengthKeepsBusyBar();
    void updatePromptText_data();
    void updatePromptText();

private:
    QString makeZip(const QString &kind, const QString &program = QString());
    ModelList::Record model(const QString &name, const QString &url, const QString &uuid,
                            const QString &version = QStringLiteral("1.0")) const;
    void install(const QString &name, const QByteArray &program, const QString &uuid);
    QMap<QString, QByteArray> storeSnapshot() const;
    QStringList settingsKeys() const;
    std::unique_ptr<ApplicationStore> makeStore();

    // One service for the whole run: started once in initTestCase, with faults and recorded
    // requests reset in init.
    ServiceStandIn m_service;
    // Holds every generated ZIP for the whole run. makeZip's counter keeps names from colliding
    // across tests.
    QTemporaryDir m_packages;
    // Set in init. Tests build expected paths by appending names to it, so it must end with a
    // slash.
    QString m_storePath;
    // Created once and parented to the test object. makeStore's download-log callback forwards to
    // it.
    CheckUpgrade *m_check = nullptr;
    // Number of times the question callback ran since init. Tests use it to prove a question was
    // or was not asked.
    int m_questions = 0;
    // What the question callback returns. init resets it to false (decline) before each test.
    bool m_answer = false;
    QStringList m_questionTitles;
    // Run at most once, from inside the next question, then cleared. This lets a test act while
    // the box is open.
    std::function<void()> m_duringQuestion;
};

// Runs once before all tests. The service must start before any model URL is built, because url()
// and baseUrl() come from it.
void TestApplicationStore::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    m_service.exportEnvironment();
    QVERIFY(m_packages.isValid());
    m_check = new CheckUpgrade(this);
    // Installed last so earlier set-up output goes to the default handler unchanged.
    previousHandler = qInstallMessageHandler(keepWarnings);
}

void TestApplicationStore::init()
{
    // Tests compare paths built from this string with paths the store emits, e.g.
    // launchRequested's program path.
    m_storePath = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                  QStringLiteral("/KV_DSP_APP/");
    // Every test starts with no store folder at all, so snapshots and entry lists hold only what
    // the test creates.
    QDir(m_storePath).removeRecursively();
    // Clears every application record and any planted key such as md5sum from earlier tests.
    QSettings(AppGlobals::productName(), ApplicationRecords::settingsApplication()).clear();
    // Language 2 is the one the updatePromptText rows pair with the Chinese note. Resetting it
    // here undoes changes made by updatePromptText.
    AppGlobals::setCurrentLanguage(2);
    m_service.clearFaults();
    m_service.clearRequests();
    m_questions = 0;
    m_answer = false;
    m_questionTitles.clear();
    m_duringQuestion = nullptr;
    // Taken because the unpacking worker of a previous test could still be warning from its
    // thread.
    QMutexLocker lock(&warningsLock);
    warningList.clear();
}

void TestApplicationStore::cleanup()
{
    // The model list is global state. Emptying it after each test keeps one test's models out of
    // the next.
    ModelList::Clear();
}

// Runs tests/unpack/makezip.py with the kind, the output path and, if given, the program argument;
// e.g. the third call for kind "sound" writes "sound-3.zip". A script that fails to start, exceeds
// 60 s or exits non-zero yields an empty string, which callers check with QVERIFY.
QString TestApplicationStore::makeZip(const QString &kind, const QString &program)
{
    static int count = 0;
    const QString out = m_packages.filePath(QStringLiteral("%1-%2.zip").arg(kind).arg(++count));
    QStringList arguments{testpaths::sourceDir() + QStringLiteral("/tests/unpack/makezip.py"), kind,
                          out};
    if (!program.isEmpty())
        arguments << program;
    QProcess python;
    python.start(QStringLiteral("python3"), arguments);
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return QString();
    return out;
}

// Fills the record's fields and its JSON entry from the same name and URL. Only the entry carries
// version and uuid, which the store compares with its saved record. version defaults to "1.0".
ModelList::Record TestApplicationStore::model(const QString &name, const QString &url,
                                              const QString &uuid, const QString &version) const
{
    QJsonObject entry{{QStringLiteral("macName"), name},
                      {QStringLiteral("mcuVersion"), QStringLiteral("KV") + name},
                      {QStringLiteral("pcUrl"), url},
                      {QStringLiteral("version"), version},
                      {QStringLiteral("uuid"), uuid}};
    ModelList::Record record;
    record.macName = name;
    record.mcuVersion = QStringLiteral("KV") + name;
    record.pcUrl = url;
    record.entry = entry;
    return record;
}

// Plants an installed application: name.exe with the given bytes plus a record with macName and
// uuid. A failed QVERIFY here returns from this helper only, but the test is still marked failed.
void TestApplicationStore::install(const QString &name, const QByteArray &program,
                                   const QString &uuid)
{
    QVERIFY(QDir().mkpath(m_storePath));
    QVERIFY(writeFile(m_storePath + name + QStringLiteral(".exe"), program));
    ApplicationRecords::write(
        name, QJsonObject{{QStringLiteral("macName"), name}, {QStringLiteral("uuid"), uuid}});
}

// Maps every path under the store, recursively and including hidden entries, to its bytes, or to
// "folder" for directories. Comparing two snapshots therefore shows any entry created, removed or
// changed. A missing store gives an empty map.
QMap<QString, QByteArray> TestApplicationStore::storeSnapshot() const
{
    QMap<QString, QByteArray> files;
    QDirIterator it(m_storePath, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, QFileInfo(path).isDir() ? QByteArray("folder") : readFile(path));
    }
    return files;
}

// Lists settings as "key=value" strings, so a comparison catches both added keys and changed
// values.
QStringList TestApplicationStore::settingsKeys() const
{
    QSettings settings(AppGlobals::productName(), ApplicationRecords::settingsApplication());
    QStringList keys;
    for (const QString &key : settings.allKeys())
        keys << key + QLatin1Char('=') + settings.value(key).toString();
    return keys;
}

// Creates a store wired to the test's answers. The question callback counts, records the title,
// runs the pending m_duringQuestion and returns m_answer. Notices are dropped unless a test
// replaces the callback. Download logs go to m_check, so the tests see them as requests at
// logPath.
std::unique_ptr<ApplicationStore> TestApplicationStore::makeStore()
{
    auto store = std::make_unique<ApplicationStore>();
    store->setQuestion([this](const QString &title, const QString &) {
        ++m_questions;
        m_questionTitles << title;
        // Once: an open that got through would otherwise ask again and again.
        if (auto during = std::exchange(m_duringQuestion, nullptr))
            during();
        return m_answer;
    });
    store->setNotice([](const QString &, const QString &) {});
    store->setDownloadLog([this](const QString &name, const QString &version) {
        m_check->saveDownloadLog(name, version);
    });
    return store;
}

// Full path with nothing installed: download, log, unpack, record, launch, then deletion of the
// package.
void TestApplicationStore::firstUseDownloadsUnpacksRecordsAndLaunches()
{
    const QString zip = makeZip(QStringLiteral("sound"), QStringLiteral("Alpha.exe"));
    QVERIFY(!zip.isEmpty());
    QVERIFY(m_service.putFile(QStringLiteral("files/Alpha.zip"), readFile(zip)));
    ModelList::Replace(
        {model(QStringLiteral("Alpha"), m_service.url(QStringLiteral("files/Alpha.zip")),
               QStringLiteral("u1"), QStringLiteral("1.2"))});
    auto store = makeStore();
    QSignalSpy state(store.get(), &ApplicationStore::stateRequested);
    QSignalSpy progress(store.get(), &ApplicationStore::progressChanged);
    QSignalSpy unpacked(store.get(), &ApplicationStore::unpackFinished);
    QSignalSpy launch(store.get(), &ApplicationStore::launchRequested);
    QSignalSpy removed(store.get(), &ApplicationStore::packageRemoved);
    QSignalSpy tiles(store.get(), &ApplicationStore::tilesDisabledRequested);

    // Opening model 0 emits Downloading at once, before any byte arrives. The second argument
    // comes back as launchRequested's third argument.
    store->openApplication(0, true);
    QCOMPARE(states(state), QList<int>{LauncherState::Downloading});
    QVERIFY(store->isDownloading());
    // The first tilesDisabledRequested emission is true (tiles disabled during the download). The
    // check at the end expects false once unpacking has ended.
    QCOMPARE(tiles.takeFirst().at(0).toBool(), true);
    // Waits for the second state, which ends the download. The timer below measures the delays
    // that follow it.
    QTRY_COMPARE_WITH_TIMEOUT(state.size(), 2, 30000);
    QCOMPARE(state.last().at(0).toInt(), LauncherState::DownloadDone);
    QElapsedTimer sinceFinished;
    sinceFinished.start();
    QVERIFY(!store->isDownloading());
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toInt(), 100);
    // Completion always ends with the bar at 100 and the text at two decimals.
    QCOMPARE(progress.last().at(1).toString(), QStringLiteral("应用下载进度：100.00%"));
    // The download log went out before unpacking, for the downloaded entry.
    const auto logs = m_service.requestsTo(logPath);
    QCOMPARE(logs.size(), 1);
    // The body starts with type=2, the model name and the entry's version. The check stops at
    // equipmentId, whose value is not compared.
    QVERIFY(logs.first().body.startsWith("type=2&macName=Alpha&originVersion=1.2&equipmentId="));

    QVERIFY(unpacked.wait(10000));
    // Unpacking finishes no sooner than 400 ms after the download ended, so the store holds it
    // back at least that long.
    QVERIFY2(sinceFinished.elapsed() >= 400, qPrintable(QString::number(sinceFinished.elapsed())));
    QCOMPARE(unpacked.first().at(1).toBool(), true);
    QCOMPARE(readFile(m_storePath + QStringLiteral("Alpha.exe")), QByteArray("new program\n"));
    QCOMPARE(ApplicationRecords::uuidOf(ApplicationRecords::read(QStringLiteral("Alpha"))),
             QStringLiteral("u1"));
    QCOMPARE(tiles.last().at(0).toBool(), false);

    QVERIFY(launch.wait(5000));
    QCOMPARE(launch.first().at(0).toString(), m_storePath + QStringLiteral("Alpha.exe"));
    QCOMPARE(launch.first().at(1).toString(), QStringLiteral("Alpha"));
    QCOMPARE(launch.first().at(2).toBool(), true);
    QCOMPARE(launch.first().at(3).toJsonObject().value(QStringLiteral("uuid")).toString(),
             QStringLiteral("u1"));
    // After DownloadDone the unpack and the launch each add Starting, giving two in a row.
    QCOMPARE(states(state).mid(2), (QList<int>{LauncherState::Starting, LauncherState::Starting}));

    const QString package = m_storePath + QStringLiteral("Alpha.zip");
    QVERIFY(QFileInfo::exists(package));
    QVERIFY(removed.wait(5000));
    // The package stays until at least 1300 ms after the download ended, well after the launch.
    // Only the ZIP goes; the program stays.
    QVERIFY2(sinceFinished.elapsed() >= 1300, qPrintable(QString::number(sinceFinished.elapsed())));
    QCOMPARE(removed.first().at(0).toString(), package);
    QVERIFY(!QFileInfo::exists(package));
    QVERIFY(QFileInfo::exists(m_storePath + QStringLiteral("Alpha.exe")));
}

// An installed program whose record uuid matches the entry is launched without a download or a
// question.
void TestApplicationStore::installedWithSameUuidLaunchesWithoutQuestion()
{
    install(QStringLiteral("Alpha"), "old program\n", QStringLiteral("u1"));
    ModelList::Replace(
        {model(QStringLiteral("Alpha"), m_service.url(QStringLiteral("files/Alpha.zip")),
               QStringLiteral("u1"))});
    auto store = makeStore();
    QSignalSpy state(store.get(), &ApplicationStore::stateRequested);
    QSignalSpy launch(store.get(), &ApplicationStore::launchRequested);
    QElapsedTimer timer;
    timer.start();
    store->openApplication(0, false);
    // Starting is emitted synchronously, but launchRequested only comes later, at least 250 ms on.
    QCOMPARE(states(state), QList<int>{LauncherState::Starting});
    QVERIFY(launch.isEmpty());
    QVERIFY(launch.wait(5000));
    QVERIFY(timer.elapsed() >= 250);
    QCOMPARE(launch.first().at(2).toBool(), false);
    QCOMPARE(m_questions, 0);
    QVERIFY(m_service.requests().isEmpty());

    // Out of range: nothing at all.
    store->openApplication(1, true);
    store->openApplication(-1, true);
    QCOMPARE(state.size(), 1);
}

void TestApplicationStore::changedUuidAsksOnce_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("Yes reinstalls") << true;
    QTest::newRow("No launches the installed copy") << false;
}

// The entry's uuid u2 differs from the installed u1, which triggers the update question.
void TestApplicationStore::changedUuidAsksOnce()
{
    QFETCH(bool, answer);
    const QString zip = makeZip(QStringLiteral("sound"), QStringLiteral("Alpha.exe"));
    QVERIFY(m_service.putFile(QStringLiteral("files/Alpha.zip"), readFile(zip)));
    install(QStringLiteral("Alpha"), "old program\n", QStringLiteral("u1"));
    ModelList::Replace(
        {model(QStringLiteral("Alpha"), m_service.url(QStringLiteral("files/Alpha.zip")),
               QStringLiteral("u2"))});
    auto store = makeStore();
    QSignalSpy launch(store.get(), &ApplicationStore::launchRequested);
    m_answer = answer;
    // The question is asked synchronously inside openApplication, so the counter is already 1 when
    // the call returns.
    store->openApplication(0, true);
    QCOMPARE(m_questions, 1);
    QCOMPARE(m_questionTitles.first(), QStringLiteral("软件更新：Alpha"));
    QVERIFY(launch.wait(30000));
    QCOMPARE(readFile(m_storePath + QStringLiteral("Alpha.exe")),
             answer ? QByteArray("new program\n") : QByteArray("old program\n"));
    QCOMPARE(ApplicationRecords::uuidOf(ApplicationRecords::read(QStringLiteral("Alpha"))),
             answer ? QStringLiteral("u2") : QStringLiteral("u1"));
    // Declining puts the name in declinedUpdates; accepting leaves it out because the new record
    // then matches.
    QCOMPARE(store->declinedUpdates().contains(QStringLiteral("Alpha")), !answer);

    // Asked once: after Yes the record matches, after No the name is remembered for the run.
    store->openApplication(0, true);
    QVERIFY(launch.wait(5000));
    QCOMPARE(m_questions, 1);
    // A new launcher run asks again about a declined update.
    if (!answer) {
        auto next = makeStore();
        next->openApplication(0, true);
        QCOMPARE(m_questions, 2);
    }
}

// Opens made from inside the question must not start anything: only the accepted Alpha update
// runs.
void TestApplicationStore::secondOpenDuringQuestionIsIgnored()
{
    const QString zip = makeZip(QStringLiteral("sound"), QStringLiteral("Alpha.exe"));
    QVERIFY(m_service.putFile(QStringLiteral("files/Alpha.zip"), readFile(zip)));
    install(QStringLiteral("Alpha"), "old program\n", QStringLiteral("u1"));
    const auto alpha =
        model(QStringLiteral("Alpha"), m_service.url(QStringLiteral("files/Alpha.zip")),
              QStringLiteral("u2"));
    const auto beta = model(QStringLiteral("Beta"), m_service.url(QStringLiteral("files/Beta.zip")),
                            QStringLiteral("b1"));
    ModelList::Replace({alpha, beta});
    auto store = makeStore();
    QSignalSpy state(store.get(), &ApplicationStore::stateRequested);
    QSignalSpy launch(store.get(), &ApplicationStore::launchRequested);
    m_answer = true;
    // Captures store by reference, so the reentrant calls reach the same store the question
    // belongs to.
    m_duringQuestion = [&] {
        // A unit identified and the list rebuilt while the box is open.
        store->openApplication(1, true);
        store->openApplication(0, false);
        // After the swap, index 0 is Beta. The accepted download must still install Alpha, not
        // whatever index 0 now names.
        ModelList::Replace({beta, alpha});
    };
    store->openApplication(0, true);
    QCOMPARE(m_questions, 1);
    // Only the accepted update's download: nothing from the ignored opens.
    QCOMPARE(states(state), QList<int>{LauncherState::Downloading});
    QVERIFY(launch.wait(30000));
    QCOMPARE(launch.first().at(1).toString(), QStringLiteral("Alpha"));
    QCOMPARE(launch.first().at(2).toBool(), true);
    QVERIFY(m_service.requestsTo(QStringLiteral("/files/Beta.zip")).isEmpty());
    QCOMPARE(m_service.requestsTo(QStringLiteral("/files/Alpha.zip")).size(), 1);
    QCOMPARE(ApplicationRecords::uuidOf(ApplicationRecords::read(QStringLiteral("Alpha"))),
             QStringLiteral("u2"));
    QVERIFY(ApplicationRecords::read(QStringLiteral("Beta")).isEmpty());
}

// At 32768 bytes every 50 ms, the 256 KiB package needs about 8 × 50 = 400 ms. That leaves time to
// change the list mid-download.
void TestApplicationStore::downloadKeepsWorkingOnItsOwnModel()
{
    const QString zip = makeZip(QStringLiteral("big"), QString::number(256 * 1024));
    // The "big" package holds Model.exe: serve it as the program of a model named "Model".
    QVERIFY(m_service.putFile(QStringLiteral("files/Model.zip"), readFile(zip)));
    m_service.setSlow(QStringLiteral("/files/Model.zip"), 32768, 50);
    const auto first =
        model(QStringLiteral("Model"), m_service.url(QStringLiteral("files/Model.zip")),
              QStringLiteral("m1"), QStringLiteral("3.1"));
    const auto other =
        model(QStringLiteral("Beta"), m_service.url(QStringLiteral("files/Beta.zip")),
              QStringLiteral("b1"), QStringLiteral("9.9"));
    ModelList::Replace({first, other});
    auto store = makeStore();
    QSignalSpy state(store.get(), &ApplicationStore::stateRequested);
    QSignalSpy launch(store.get(), &ApplicationStore::launchRequested);
    store->openApplication(0, true);
    QVERIFY(store->isDownloading());
    // Meanwhile the list changes and another model is opened from a tile.
    ModelList::Replace({other, first});
    store->openApplication(0, false);
    QCOMPARE(states(state),
             (QList<int>{LauncherState::Downloading, LauncherState::DownloadFailed}));
    QVERIFY(store->isDownloading());

    QVERIFY(launch.wait(60000));
    QCOMPARE(launch.first().at(1).toString(), QStringLiteral("Model"));
    QCOMPARE(launch.first().at(2).toBool(), true);
    QVERIFY(QFileInfo::exists(m_storePath + QStringLiteral("Model.exe")));
    QVERIFY(!QFileInfo::exists(m_storePath + QStringLiteral("Beta.exe")));
    // The finished download records Model's uuid m1 and logs Model's version 3.1, both taken from
    // the entry captured when it started.
    QCOMPARE(ApplicationRecords::uuidOf(ApplicationRecords::read(QStringLiteral("Model"))),
             QStringLiteral("m1"));
    QVERIFY(ApplicationRecords::read(QStringLiteral("Beta")).isEmpty());
    const auto logs = m_service.requestsTo(logPath);
    QCOMPARE(logs.size(), 1);
    QVERIFY(logs.first().body.startsWith("type=2&macName=Model&originVersion=3.1&"));
    QVERIFY(m_service.requestsTo(QStringLiteral("/files/Beta.zip")).isEmpty());
}

// Names that would clash with the store's cover folder or catalogue keys regardless of case,
// escape the store, or be empty or hold control characters.
void TestApplicationStore::refusesUnusableModelName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("cover folder") << "image";
    QTest::newRow("cover folder, other case") << "IMAGE";
    QTest::newRow("catalogue digest key") << "md5sum";
    QTest::newRow("catalogue key, other case") << "DataList";
    QTest::newRow("parent folder") << "..";
    QTest::newRow("path") << "../../outside";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("empty") << "";
    QTest::newRow("control character") << "a\tb";
}

void TestApplicationStore::refusesUnusableModelName()
{
    QFETCH(QString, name);
    const QString zip = makeZip(QStringLiteral("sound"), name + QStringLiteral(".exe"));
    QVERIFY(m_service.putFile(QStringLiteral("files/pkg.zip"), readFile(zip)));
    ModelList::Replace(
        {model(name, m_service.url(QStringLiteral("files/pkg.zip")), QStringLiteral("u1"))});
    auto store = makeStore();
    // Planted before the snapshots, so a model named md5sum that overwrote this key would show up
    // in the settings comparison.
    QSettings(AppGlobals::productName(), ApplicationRecords::settingsApplication())
        .setValue(QStringLiteral("md5sum"), QStringLiteral("abc"));
    const auto keysBefore = settingsKeys();
    const auto filesBefore = storeSnapshot();
    QSignalSpy state(store.get(), &ApplicationStore::stateRequested);
    QSignalSpy launch(store.get(), &ApplicationStore::launchRequested);
    store->openApplication(0, true);
    // The refusal is synchronous: a single DownloadFailed, no request to the service, and no
    // change to files or settings.
    QCOMPARE(states(state), QList<int>{LauncherState::DownloadFailed});
    QVERIFY(!store->isDownloading());
    QVERIFY(!launch.wait(800));
    QCOMPARE(settingsKeys(), keysBefore);
    QCOMPARE(storeSnapshot(), filesBefore);
    QVERIFY(m_service.requests().isEmpty());
}

// The package file is named after the URL's last segment, as files/Alpha.zip became Alpha.zip in
// the store. These segments would land on a program, the cover folder, an existing folder or link,
// or decode to ".." or a slash.
void TestApplicationStore::refusesUnusablePackageName_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("its own program") << "files/Alpha.exe";
    QTest::newRow("another model's program") << "files/beta.EXE";
    QTest::newRow("cover folder") << "files/Image";
    QTest::newRow("a folder in the store") << "files/data";
    QTest::newRow("a link in the store") << "files/link.zip";
    QTest::newRow("encoded parent") << "files/%2E%2E";
    QTest::newRow("encoded slash") << "files/a%2Fb.zip";
}

void TestApplicationStore::refusesUnusablePackageName()
{
    QFETCH(QString, path);
    // The store holds a folder, a user file, another model's program and a link to the user file.
    // The snapshot must show all of them untouched.
    QVERIFY(QDir().mkpath(m_storePath + QStringLiteral("data")));
    QVERIFY(writeFile(m_storePath + QStringLiteral("keep.txt"), "the user's\n"));
    QVERIFY(writeFile(m_storePath + QStringLiteral("Beta.exe"), "beta program\n"));
    QVERIFY(QFile::link(m_storePath + QStringLiteral("keep.txt"),
                        m_storePath + QStringLiteral("link.zip")));
    ModelList::Replace(
        {model(QStringLiteral("Alpha"), m_service.baseUrl() + path, QStringLiteral("u1")),
         model(QStringLiteral("Beta"), m_service.url(QStringLiteral("files/b.zip")),
               QStringLiteral("b1"))});
    auto store = makeStore();
    const auto filesBefore = storeSnapshot();
    QSignalSpy state(store.get(), &ApplicationStore::stateRequested);
    store->openApplication(0, true);
    QCOMPARE(states(state), QList<int>{LauncherState::DownloadFailed});
    QVERIFY(!store->isDownloading());
    // Gives any late write 300 ms to appear before the snapshot is compared.
    QTest::qWait(300);
    QCOMPARE(storeSnapshot(), filesBefore);
    QVERIFY(m_service.requests().isEmpty());
}

// Either way an Alpha.zip that is not a usable package sits in the store before the second open.
void TestApplicationStore::leftoverPackageIsReplaced_data()
{
    QTest::addColumn<bool>("maintenancePage");
    QTest::newRow("a maintenance page answered the first download") << true;
    QTest::newRow("a 0-byte file left by a crash") << false;
}

void TestApplicationStore::leftoverPackageIsReplaced()
{
    QFETCH(bool, maintenancePage);
    const QString zip = makeZip(QStringLiteral("sound"), QStringLiteral("Alpha.exe"));
    QVERIFY(m_service.putFile(QStringLiteral("files/Alpha.zip"), readFile(zip)));
    ModelList::Replace(
        {model(QStringLiteral("Alpha"), m_service.url(QStringLiteral("files/Alpha.zip")),
               QStringLiteral("u1"))});
    const QString package = m_storePath + QStringLiteral("Alpha.zip");
    auto store = makeStore();
    QSignalSpy state(store.get(), &ApplicationStore::stateRequested);
    QSignalSpy unpacked(store.get(), &ApplicationStore::unpackFinished);
    QSignalSpy launch(store.get(), &ApplicationStore::launchRequested);
    if (maintenancePage) {
        // The service answers the package path with an HTML page. It is saved as Alpha.zip, and
        // unpacking it fails.
        m_service.setHtml(QStringLiteral("/files/Alpha.zip"));
        store->openApplication(0, true);
        QVERIFY(unpacked.wait(30000));
        QCOMPARE(unpacked.first().at(1).toBool(), false);
        QVERIFY(readFile(package).contains("<html"));
        m_service.clearFaults();
    } else {
        QVERIFY(writeFile(package, QByteArray()));
    }
    QVERIFY(QFileInfo(package).isFile());
    state.clear();
    m_service.clearRequests();

    // The leftover must not be taken as already downloaded: the open starts a fresh request and
    // overwrites it.
    store->openApplication(0, true);
    QCOMPARE(states(state), QList<int>{LauncherState::Downloading});
    QVERIFY(launch.wait(30000));
    QCOMPARE(m_service.requestsTo(QStringLiteral("/files/Alpha.zip")).size(), 1);
    QCOMPARE(readFile(m_storePath + QStringLiteral("Alpha.exe")), QByteArray("new program\n"));
}

void TestApplicationStore::deletionAfterUnpackSparesALaterDownload()
{
    // Program missing, an older record kept: the unpack is followed by the update question, and
    // Yes downloads the same file name again while the first unpack's deletion is still pending.
    const QString zip = makeZip(QStringLiteral("big"), QString::number(256 * 1024));
    QVERIFY(m_service.putFile(QStringLiteral("files/Model.zip"), readFile(zip)));
    ApplicationRecords::write(QStringLiteral("Model"),
                              QJsonObject{{QStringLiteral("uuid"), QStringLiteral("m1")}});
    ModelList::Replace(
        {model(QStringLiteral("Model"), m_service.url(QStringLiteral("files/Model.zip")),
               QStringLiteral("m2"))});
    auto store = makeStore();
    QSignalSpy state(store.get(), &ApplicationStore::stateRequested);
    QSignalSpy launch(store.get(), &ApplicationStore::launchRequested);
    QSignalSpy removed(store.get(), &ApplicationStore::packageRemoved);
    m_answer = true;
    // The second download takes about 1.6 s, so it is still being written one second after the
    // first unpack.
    m_duringQuestion = [this] {
        m_service.setSlow(QStringLiteral("/files/Model.zip"), 16384, 100);
    };
    store->openApplication(0, true);
    QVERIFY(launch.wait(30000));
    QCOMPARE(m_questions, 1);
    // First download, unpack (Starting), the question, then the accepted second download, its
    // unpack, and the launch's Starting.
    QCOMPARE(states(state), (QList<int>{LauncherState::Downloading, LauncherState::DownloadDone,
                                        LauncherState::Starting, LauncherState::Downloading,
                                        LauncherState::DownloadDone, LauncherState::Starting,
                                        LauncherState::Starting}));
    QCOMPARE(m_service.requestsTo(QStringLiteral("/files/Model.zip")).size(), 2);
    QVERIFY(removed.wait(5000));
    // Exactly one removal, reported with true, and the program remains. The deletion from the
    // first unpack must not have removed the second download while it was being written.
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().at(1).toBool(), true);
    QVERIFY(!QFileInfo::exists(m_storePath + QStringLiteral("Model.zip")));
    QVERIFY(QFileInfo::exists(m_storePath + QStringLiteral("Model.exe")));
}

void TestApplicationStore::failedUnpackKeepsInstalledApplication_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("program");
    // Rows with an empty why only check that unpacking failed, not the reason.
    QTest::addColumn<QString>("why"); // part of the warning that says why; empty: not checked
    QTest::newRow("../ entry") << "dotdot" << QString() << "\"..\" in the path";
    QTest::newRow("bad CRC") << "badcrc"
                             << "Alpha.exe" << QString();
    QTest::newRow("truncated") << "truncated"
                               << "Alpha.exe" << QString();
    QTest::newRow("not a ZIP") << "notzip" << QString() << QString();
    QTest::newRow("empty") << "empty" << QString() << QString();
    QTest::newRow("without the program") << "sound"
                                         << "Other.exe"
                                         << "has no Alpha.exe at its top level";
    QTest::newRow("another model's program") << "carries"
                                             << "Alpha.exe,Beta.exe"
                                             << "the program of another model";
    QTest::newRow("another model's program, other case") << "carries"
                                                         << "Alpha.exe,BETA.EXE"
                                                         << "the program of another model";
    QTest::newRow("a cover") << "carries"
                             << "Alpha.exe,image/Beta.png"
                             << "the cover folder";
    QTest::newRow("the cover folder, other case") << "carries"
                                                  << "Alpha.exe,Image/x.png"
                                                  << "the cover folder";
    // A directory announcing a petabyte: more than any store's free space. Refused before
    // writing; unpacking it would fail only at the entry's end, after writing what it holds.
    QTest::newRow("bomb beyond the free space") << "declared"
                                                << "Alpha.exe,1125899906842624"
                                                << "can take beyond the reserve";
    // 50001 entries, one over the bound the warning names.
    QTest::newRow("more entries than the bound") << "many"
                                                 << "Alpha.exe,50001"
                                                 << "more than 50000 entries";
}

void TestApplicationStore::failedUnpackKeepsInstalledApplication()
{
    QFETCH(QString, kind);
    QFETCH(QString, program);
    QFETCH(QString, why);
    const QString zip = makeZip(kind, program);
    QVERIFY(!zip.isEmpty());
    QVERIFY(m_service.putFile(QStringLiteral("files/Alpha.zip"), readFile(zip)));
    install(QStringLiteral("Alpha"), "old program\n", QStringLiteral("u1"));
    ModelList::Replace(
        {model(QStringLiteral("Alpha"), m_service.url(QStringLiteral("files/Alpha.zip")),
               QStringLiteral("u2")),
         model(QStringLiteral("Beta"), m_service.url(QStringLiteral("files/Beta.zip")),
               QStringLiteral("b1"))});
    auto store = makeStore();
    QSignalSpy state(store.get(), &ApplicationStore::stateRequested);
    QSignalSpy unpacked(store.get(), &ApplicationStore::unpackFinished);
    QSignalSpy tiles(store.get(), &ApplicationStore::tilesDisabledRequested);
    QSignalSpy launch(store.get(), &ApplicationStore::launchRequested);
    m_answer = true;
    store->openApplication(0, true);
    QVERIFY(unpacked.wait(30000));
    // Every bad package ends with unpackFinished reporting false and DownloadFailed after
    // DownloadDone.
    QCOMPARE(unpacked.first().at(1).toBool(), false);
    if (!why.isEmpty())
        QVERIFY2(!warnings().filter(why).isEmpty(), qPrintable(warnings().join(QLatin1Char('\n'))));
    QCOMPARE(states(state), (QList<int>{LauncherState::Downloading, LauncherState::DownloadDone,
                                        LauncherState::DownloadFailed}));
    QCOMPARE(tiles.last().at(0).toBool(), false);
    // The old program survives, and the downloaded package stays byte for byte.
    QCOMPARE(readFile(m_storePath + QStringLiteral("Alpha.exe")), QByteArray("old program\n"));
    QCOMPARE(readFile(m_storePath + QStringLiteral("Alpha.zip")), readFile(zip));
    QStringList left =
        QDir(m_storePath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    left.sort();
    // Only the program and the package remain: no staging folder, partial file or extracted entry.
    QCOMPARE(left, (QStringList{QStringLiteral("Alpha.exe"), QStringLiteral("Alpha.zip")}));
    // Checks both ways of resolving the parent folder, so a file written by a "../" entry would be
    // found either way.
    QVERIFY(!QFileInfo::exists(
        QFileInfo(m_storePath).dir().filePath(QStringLiteral("../escaped.txt"))));
    QVERIFY(!QFileInfo::exists(QDir::cleanPath(m_storePath + QStringLiteral("../escaped.txt"))));
    QVERIFY(!launch.wait(1500));
}

// A running copy holds back unpacking until the running check returns an empty name.
void TestApplicationStore::runningApplicationDelaysUnpacking()
{
    const QString zip = makeZip(QStringLiteral("sound"), QStringLiteral("Alpha.exe"));
    QVERIFY(m_service.putFile(QStringLiteral("files/Alpha.zip"), readFile(zip)));
    install(QStringLiteral("Alpha"), "old program\n", QStringLiteral("u1"));
    ModelList::Replace(
        {model(QStringLiteral("Alpha"), m_service.url(QStringLiteral("files/Alpha.zip")),
               QStringLiteral("u2"))});
    auto store = makeStore();
    QStringList checked;
    QList<qint64> noticeTimes;
    QElapsedTimer clock;
    clock.start();
    // Returns "Alpha.exe" for the first two checks and empty for the third. That gives three
    // checks, two notices and two runningApplicationFound emissions.
    store->setRunningCheck([&](const QString &name) {
        checked << name;
        return checked.size() <= 2 ? QStringLiteral("Alpha.exe") : QString();
    });
    store->setNotice([&](const QString &title, const QString &text) {
        QCOMPARE(title, QStringLiteral("提示"));
        QCOMPARE(text, QStringLiteral("应用Alpha.exe运行中，请关闭"));
        // Nothing is overwritten while the application runs.
        QCOMPARE(readFile(m_storePath + QStringLiteral("Alpha.exe")), QByteArray("old program\n"));
        noticeTimes << clock.elapsed();
    });
    QSignalSpy running(store.get(), &ApplicationStore::runningApplicationFound);
    QSignalSpy unpacked(store.get(), &ApplicationStore::unpackFinished);
    m_answer = true;
    store->openApplication(0, true);
    QVERIFY(unpacked.wait(30000));
    QCOMPARE(checked, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Alpha"),
                                   QStringLiteral("Alpha")}));
    QCOMPARE(noticeTimes.size(), 2);
    // The checks are spaced, so the second notice comes at least 400 ms after the first.
    QVERIFY(noticeTimes.at(1) - noticeTimes.at(0) >= 400);
    QCOMPARE(running.size(), 2);
    QCOMPARE(running.first().at(0).toString(), QStringLiteral("Alpha.exe"));
    QCOMPARE(store->runningAppName(), QString());
    QCOMPARE(unpacked.first().at(1).toBool(), true);
    QCOMPARE(readFile(m_storePath + QStringLiteral("Alpha.exe")), QByteArray("new program\n"));
}

void TestApplicationStore::windowKeepsRunningWhileUnpacking()
{
    // 64 MiB to write: long enough for the event loop to look at the store while it happens.
    const QString zip = makeZip(QStringLiteral("bomb"), QStringLiteral("Model.exe,64"));
    QVERIFY(!zip.isEmpty());
    QVERIFY(m_service.putFile(QStringLiteral("files/Model.zip"), readFile(zip)));
    ModelList::Replace(
        {model(QStringLiteral("Model"), m_service.url(QStringLiteral("files/Model.zip")),
               QStringLiteral("m1"))});
    auto store = makeStore();
    QSignalSpy state(store.get(), &ApplicationStore::stateRequested);
    QSignalSpy unpacked(store.get(), &ApplicationStore::unpackFinished);
    QSignalSpy launch(store.get(), &ApplicationStore::launchRequested);
    // Polls the store from the event loop; it can only see a staging folder if the loop runs
    // while the package is being written into one.
    int seenUnpacking = 0;
    QList<int> statesWhileUnpacking;
    QTimer poll;
    // Polls every 2 ms and looks for entries named with SafeUnpacker's staging prefix.
    poll.setInterval(2);
    connect(&poll, &QTimer::timeout, [&] {
        const QStringList staging =
            QDir(m_storePath)
                .entryList({SafeUnpacker::stagingPrefix() + QLatin1Char('*')},
                           QDir::AllEntries | QDir::Hidden);
        // Stops reacting once unpacking has finished, even if a staging entry lingers.
        if (staging.isEmpty() || !unpacked.isEmpty())
            return;
        if (++seenUnpacking == 1) {
            // A unit identified meanwhile: the road that is unpacking is not disturbed.
            store->openApplication(0, false);
            statesWhileUnpacking = states(state);
        }
    });
    poll.start();
    store->openApplication(0, true);
    QVERIFY(unpacked.wait(60000));
    QVERIFY2(seenUnpacking > 0, "the event loop did not run while unpacking");
    QCOMPARE(statesWhileUnpacking,
             (QList<int>{LauncherState::Downloading, LauncherState::DownloadDone}));
    QCOMPARE(unpacked.first().at(1).toBool(), true);
    QVERIFY(launch.wait(5000));
    QCOMPARE(launch.size(), 1);
    QCOMPARE(launch.first().at(2).toBool(), true);
    QCOMPARE(states(state), (QList<int>{LauncherState::Downloading, LauncherState::DownloadDone,
                                        LauncherState::Starting, LauncherState::Starting}));
    QCOMPARE(QFileInfo(m_storePath + QStringLiteral("zeros.bin")).size(), qint64(64) << 20);
    QCOMPARE(m_service.requestsTo(QStringLiteral("/files/Model.zip")).size(), 1);
}

void TestApplicationStore::failedDownloadAllowsANewOne()
{
    const QString zip = makeZip(QStringLiteral("sound"), QStringLiteral("Alpha.exe"));
    QVERIFY(m_service.putFile(QStringLiteral("files/Alpha.zip"), readFile(zip)));
    // Sets a fault on the package path so the transfer breaks before completion, giving
    // DownloadFailed.
    m_service.setCutAfter(QStringLiteral("/files/Alpha.zip"), 100);
    ModelList::Replace(
        {model(QStringLiteral("Alpha"), m_service.url(QStringLiteral("files/Alpha.zip")),
               QStringLiteral("u1")),
         model(QStringLiteral("Plain"),
               QStringLiteral("http://%1/files/Alpha.zip").arg(m_service.host()),
               QStringLiteral("p1"))});
    auto store = makeStore();
    QSignalSpy state(store.get(), &ApplicationStore::stateRequested);
    QSignalSpy launch(store.get(), &ApplicationStore::launchRequested);
    store->openApplication(0, true);
    QTRY_COMPARE_WITH_TIMEOUT(state.size(), 2, 30000);
    QCOMPARE(states(state),
             (QList<int>{LauncherState::Downloading, LauncherState::DownloadFailed}));
    QVERIFY(!store->isDownloading());
    // A failed download leaves no partial package and sends no download log.
    QVERIFY(!QFileInfo::exists(m_storePath + QStringLiteral("Alpha.zip")));
    QVERIFY(m_service.requestsTo(logPath).isEmpty());

    // Code that will run comes over https only.
    state.clear();
    // The Plain model points at the same file over http. It is refused at once, with the same two
    // states and no download left running.
    store->openApplication(1, true);
    QCOMPARE(states(state),
             (QList<int>{LauncherState::Downloading, LauncherState::DownloadFailed}));
    QVERIFY(!store->isDownloading());

    // With the fault cleared, the same model downloads and launches, so the earlier failure left
    // nothing blocking.
    m_service.clearFaults();
    store->openApplication(0, true);
    QVERIFY(launch.wait(30000));
    QCOMPARE(readFile(m_storePath + QStringLiteral("Alpha.exe")), QByteArray("new program\n"));
}

void TestApplicationStore::secondDownloadIsRefusedWhileOneRuns()
{
    ModelList::Replace(
        {model(QStringLiteral("Alpha"), m_service.url(QStringLiteral("files/slow.zip")),
               QStringLiteral("u1"))});
    // 1 KiB every 100 ms keeps the slow download running for the rest of the test.
    m_service.setSlow(QStringLiteral("/files/slow.zip"), 1024, 100, 1 << 20);
    auto store = makeStore();
    QSignalSpy state(store.get(), &ApplicationStore::stateRequested);
    store->openApplication(0, true);
    QVERIFY(store->isDownloading());
    // Both a second URL and an empty one are refused while a download runs. Each adds
    // DownloadFailed, and the first keeps going.
    store->startDownload(m_service.url(QStringLiteral("files/other.zip")), store->storePath());
    store->startDownload(QString(), store->storePath());
    QCOMPARE(states(state), (QList<int>{LauncherState::Downloading, LauncherState::DownloadFailed,
                                        LauncherState::DownloadFailed}));
    QVERIFY(store->isDownloading());
    QVERIFY(m_service.requestsTo(QStringLiteral("/files/other.zip")).isEmpty());
}

void TestApplicationStore::progressDisplay_data()
{
    QTest::addColumn<qreal>("fraction");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // The value truncates while the text rounds to two decimals: 0.375 gives 37 and "37.50%", and
    // 0.99999 gives 99 but "100.00%". Values above 1, negative values, infinity and NaN are not
    // shown.
    QTest::newRow("start") << 0.0 << true << 0 << "应用下载进度：0.00%";
    QTest::newRow("three eighths") << 0.375 << true << 37 << "应用下载进度：37.50%";
    QTest::newRow("just under one") << 0.99999 << true << 99 << "应用下载进度：100.00%";
    QTest::newRow("complete") << 1.0 << true << 100 << "应用下载进度：100.00%";
    QTest::newRow("more than announced") << 1.01 << false << 0 << "";
    QTest::newRow("no length") << -1.0 << false << 0 << "";
    QTest::newRow("tiny negative") << -1e-9 << false << 0 << "";
    QTest::newRow("zero length") << std::numeric_limits<qreal>::infinity() << false << 0 << "";
    QTest::newRow("zero by zero") << std::numeric_limits<qreal>::quiet_NaN() << false << 0 << "";
}

void TestApplicationStore::progressDisplay()
{
    QFETCH(qreal, fraction);
    QFETCH(bool, shown);
    QFETCH(int, value);
    QFETCH(QString, text);
    // Start values unlike any expected result. They are compared only when the fraction is shown.
    int gotValue = -7;
    QString gotText = QStringLiteral("unchanged");
    QCOMPARE(ApplicationStore::progressDisplay(fraction, &gotValue, &gotText), shown);
    if (shown) {
        QCOMPARE(gotValue, value);
        QCOMPARE(gotText, text);
    }
}

void TestApplicationStore::progressWithoutLengthKeepsBusyBar()
{
    // A 4 MiB program served without Content-Length, so progress reports carry no usable fraction.
    const QString zip = makeZip(QStringLiteral("big"), QString::number(4 << 20));
    QVERIFY(m_service.putFile(QStringLiteral("files/Model.zip"), readFile(zip)));
    m_service.setNoContentLength(QStringLiteral("/files/Model.zip"));
    ModelList::Replace(
        {model(QStringLiteral("Model"), m_service.url(QStringLiteral("files/Model.zip")),
               QStringLiteral("u1"))});
    auto store = makeStore();
    QSignalSpy range(store.get(), &ApplicationStore::progressRangeRequested);
    QSignalSpy progress(store.get(), &ApplicationStore::progressChanged);
    QSignalSpy launch(store.get(), &ApplicationStore::launchRequested);
    store->openApplication(0, true);
    QVERIFY(launch.wait(30000));
    // 0..100 at the start, busy after the end; in between, reports without a length (how many
    // depends on how the body arrives) never reach the bar or the status line as numbers.
    QVERIFY(range.size() >= 2);
    // The bar starts at 0..100 and ends busy (0..0), and every number shown in between stays
    // within 0..100.
    QCOMPARE(range.first(), (QList<QVariant>{0, 100}));
    QCOMPARE(range.last(), (QList<QVariant>{0, 0}));
    for (const QList<QVariant> &report : progress) {
        QVERIFY(report.at(0).toInt() >= 0 && report.at(0).toInt() <= 100);
        QVERIFY(QRegularExpression(QStringLiteral("^应用下载进度：\\d{1,3}\\.\\d\\d%$"))
                    .match(report.at(1).toString())
                    .hasMatch());
    }

    // Fed by hand: a sensible value after unknown ones brings the percentage back; bad values
    // keep the last sensible text.
    range.clear();
    progress.clear();
    // Only 0.25 is shown. -1 sets the bar busy, while NaN and 1.5 change neither the bar nor the
    // text.
    store->sltProgress(0.25);
    store->sltProgress(-1);
    store->sltProgress(std::numeric_limits<qreal>::quiet_NaN());
    store->sltProgress(1.5);
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.last().at(1).toString(), QStringLiteral("应用下载进度：25.00%"));
    // The bar was busy after the download: 0..100 for 0.25, busy again for -1, nothing else.
    QCOMPARE(range.size(), 2);
    QCOMPARE(range.at(0), (QList<QVariant>{0, 100}));
    QCOMPARE(range.at(1), (QList<QVariant>{0, 0}));
    // A sensible value after a busy bar sets the range back to 0..100 before showing 50.
    store->sltProgress(0.5);
    QCOMPARE(range.size(), 3);
    QCOMPARE(range.last(), (QList<QVariant>{0, 100}));
    QCOMPARE(progress.last().at(0).toInt(), 50);
}

// Language 1 picks the "en" note and 2 the "zh" note. Language 3, 0, a non-array value and a case
// mismatch in lang all give the fallback question. A matching note without log text gives an empty
// string.
void TestApplicationStore::updatePromptText_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QJsonValue>("updateLog");
    QTest::addColumn<QString>("expected");
    const QJsonArray notes{QJsonObject{{QStringLiteral("lang"), QStringLiteral("zh")},
                                       {QStringLiteral("log"), QStringLiteral("修复")}},
                           QJsonObject{{QStringLiteral("lang"), QStringLiteral("en")},
                                       {QStringLiteral("log"), QStringLiteral("Fixes")}},
                           QJsonObject{{QStringLiteral("lang"), QStringLiteral("es")},
                                       {QStringLiteral("log"), QStringLiteral("Arreglos")}}};
    const QString fallback = QStringLiteral("检测到有新版本软件，是否更新？");
    QTest::newRow("English note") << 1 << QJsonValue(notes) << "Fixes";
    QTest::newRow("Chinese note") << 2 << QJsonValue(notes) << "修复";
    QTest::newRow("Spanish: never a note") << 3 << QJsonValue(notes) << fallback;
    QTest::newRow("unset language") << 0 << QJsonValue(notes) << fallback;
    QTest::newRow("no array") << 1 << QJsonValue(QStringLiteral("Fixes")) << fallback;
    QTest::newRow("note without text")
        << 1 << QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("lang"), QStringLiteral("en")}}})
        << "";
    QTest::newRow("lang must match exactly")
        << 1
        << QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("lang"), QStringLiteral("EN")},
                                             {QStringLiteral("log"), QStringLiteral("x")}}})
        << fallback;
}

// Sets the global language, which init resets to 2 before the next row.
void TestApplicationStore::updatePromptText()
{
    QFETCH(int, language);
    QFETCH(QJsonValue, updateLog);
    QFETCH(QString, expected);
    AppGlobals::setCurrentLanguage(language);
    QJsonObject entry{{QStringLiteral("macName"), QStringLiteral("Alpha")}};
    entry.insert(QStringLiteral("updateLog"), updateLog);
    QCOMPARE(ApplicationStore::updatePromptText(entry), expected);
}

// QTEST_MAIN supplies main(). The moc include that follows is needed because this Q_OBJECT class
// is declared in the .cpp file.
QTEST_MAIN(TestApplicationStore)
#include "tst_applicationstore.moc"
