// Start-up as a user meets it: real launcher processes, a second start, a crash, a tracer.
#include "tests/support/launcherprocess.h"
#include "tests/support/servicestandin.h"
#include "tests/support/testpaths.h"

#include <QCryptographicHash>
#include <QSharedMemory>
#include <QSystemSemaphore>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    void secondStartIsRefusedInTheSystemLanguage_data();
    void secondStartIsRefusedInTheSystemLanguage();
    void crashedInstanceDoesNotLockTheUserOut();
    void segmentPlantedUnderTheOldKeyDoesNotLockTheUserOut();
    void lockPlantedByAnotherUserDoesNotLockTheUserOut();
    void startUnderTracerEndsWithoutWindow();
    void startUpAppliesTheApplicationStyleSheet();
    void startUpInstallsTheCatalogueOfTheSystemLanguage_data();
    void startUpInstallsTheCatalogueOfTheSystemLanguage();
    void serviceClientSpeaksOnlyTls12_data();
    void serviceClientSpeaksOnlyTls12();
};

static const QString kMainWindowClass = QStringLiteral("MainWindow");

// A launcher's start-up takes well under a second alone; the margin is for sanitizer builds on a
// loaded two-core machine. Every wait ends as soon as its event is seen.
constexpr int kLauncherEventMs = 90000;

void StartupTest::secondStartIsRefusedInTheSystemLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("english") << "en_US.UTF-8"
                             << "Tip"
                             << "Program hasbeen running!";
    QTest::newRow("spanish") << "es_ES.UTF-8"
                             << "Tip"
                             << "Program hasbeen running!";
    QTest::newRow("chinese") << "zh_CN.UTF-8" << QStringLiteral("提示")
                             << QStringLiteral("应用运行中，请勿重复打开!");
}

void StartupTest::secondStartIsRefusedInTheSystemLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QString, title);
    QFETCH(QString, text);

    LauncherProcess first;
    first.setLanguage(lang);
    QVERIFY(first.start());
    QVERIFY(first.waitForRecord(QStringLiteral("shown"), kMainWindowClass, kLauncherEventMs));

    LauncherProcess second;
    second.shareRuntimeFolderWith(first);
    second.setLanguage(lang);
    QVERIFY(second.start());
    QVERIFY(second.waitForFinished(kLauncherEventMs));
    QCOMPARE(second.exitCode(), 0);

    const QList<QStringList> seen = second.records();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first(), (QStringList{QStringLiteral("messagebox"), title, text}));
    QVERIFY2(first.isRunning(), "the running instance must not be disturbed");
}

void StartupTest::crashedInstanceDoesNotLockTheUserOut()
{
    LauncherProcess first;
    QVERIFY(first.start());
    QVERIFY(first.waitForRecord(QStringLiteral("shown"), kMainWindowClass, kLauncherEventMs));
    first.kill();

    LauncherProcess next;
    next.shareRuntimeFolderWith(first);
    QVERIFY(next.start());
    QVERIFY2(next.waitForRecord(QStringLiteral("shown"), kMainWindowClass, kLauncherEventMs),
             "a launcher killed with SIGKILL left its guard behind");
    QVERIFY(next.isRunning());
}

void StartupTest::segmentPlantedUnderTheOldKeyDoesNotLockTheUserOut()
{
    // Anyone on the machine can create a System V segment under a guessable per-user key (the
    // product name and the user id) and keep it; such a segment once kept the launcher away.
    QSharedMemory planted(QStringLiteral("Quillomat-") + QString::number(::getuid()));
    // A segment left by an earlier launcher killed under the old guard serves as well.
    QVERIFY2(planted.create(1) || planted.attach(), qPrintable(planted.errorString()));
    QSystemSemaphore plantedSemaphore(QStringLiteral("ProgramKey-") + QString::number(::getuid()),
                                      1, QSystemSemaphore::Open);

    LauncherProcess launcher;
    QVERIFY(launcher.start());
    QVERIFY2(launcher.waitForRecord(QStringLiteral("shown"), kMainWindowClass, kLauncherEventMs),
             "a segment planted under the launcher's key kept it from starting");
    QVERIFY(launcher.isRunning());
}

void StartupTest::lockPlantedByAnotherUserDoesNotLockTheUserOut()
{
    if (::geteuid() != 0)
        QSKIP("planting files of another user needs root");
    // With no runtime folder from the session, a launcher that kept its folder in the shared temp
    // folder would find it made first by another user, with a locked file inside.
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString planted =
        temp.filePath(QStringLiteral("quillomat-") + QString::number(::geteuid()));
    QVERIFY(QDir().mkdir(planted));
    QVERIFY(::chmod(QFile::encodeName(planted).constData(), 0777) == 0);
    const QByteArray lockFile = QFile::encodeName(planted + QStringLiteral("/Quillomat.lock"));
    const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    QVERIFY(fd >= 0);
    QVERIFY(::flock(fd, LOCK_EX | LOCK_NB) == 0);
    QVERIFY(::chown(lockFile.constData(), 65534, 65534) == 0);
    QVERIFY(::chown(QFile::encodeName(planted).constData(), 65534, 65534) == 0);

    LauncherProcess launcher;
    launcher.environment().remove(QStringLiteral("XDG_RUNTIME_DIR"));
    launcher.environment().insert(QStringLiteral("TMPDIR"), temp.path());
    const bool started =
        launcher.start() &&
        launcher.waitForRecord(QStringLiteral("shown"), kMainWindowClass, kLauncherEventMs);
    ::close(fd);
    QVERIFY2(started, "a folder and lock planted by another user kept the launcher from starting");
    QVERIFY(launcher.isRunning());
}

void StartupTest::startUnderTracerEndsWithoutWindow()
{
    LauncherProcess traced;
    // LeakSanitizer cannot work in a process that is being traced: this launcher alone runs
    // without the leak check, every other one keeps it.
    QString asanOptions = traced.environment().value(QStringLiteral("ASAN_OPTIONS"));
    if (!asanOptions.isEmpty())
        asanOptions += QLatin1Char(':');
    traced.environment().insert(QStringLiteral("ASAN_OPTIONS"),
                                asanOptions + QStringLiteral("detect_leaks=0"));
    int exitCode = -1;
    QVERIFY2(traced.startTraced(&exitCode, kLauncherEventMs),
             "traced launcher did not end by itself");
    QCOMPARE(exitCode, 0);
    QVERIFY(traced.records().isEmpty());
}

// The sheet is applied by the program's own start-up, not by the test: what the probe sees in
// the launcher process is the bundled sheet, byte for byte.
void StartupTest::startUpAppliesTheApplicationStyleSheet()
{
    QFile source(testpaths::sourceDir() + QStringLiteral("/resources/MainStyle.qss"));
    QVERIFY2(source.open(QIODevice::ReadOnly), qPrintable(source.fileName()));
    const QByteArray expected = QString::fromUtf8(source.readAll()).toUtf8();
    QVERIFY(!expected.isEmpty());

    LauncherProcess launcher;
    QVERIFY(launcher.start());
    QVERIFY(
        launcher.waitForRecord(QStringLiteral("stylesheet"), kMainWindowClass, kLauncherEventMs));
    QStringList seen;
    for (const QStringList &r : launcher.records()) {
        if (r.value(0) == QLatin1String("stylesheet"))
            seen = r;
    }
    QCOMPARE(seen.value(3), QString::number(expected.size()));
    QCOMPARE(seen.value(2),
             QString::fromLatin1(
                 QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex()));
}

void StartupTest::startUpInstallsTheCatalogueOfTheSystemLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("statusText"); // the status line the window opens with
    QTest::newRow("english") << "en_US.UTF-8"
                             << "Detecting device";
    QTest::newRow("spanish") << "es_ES.UTF-8"
                             << QStringLiteral("Se está detectando el dispositivo");
    QTest::newRow("other language: english") << "de_DE.UTF-8"
                                             << "Detecting device";
    QTest::newRow("chinese: the source texts") << "zh_CN.UTF-8" << QStringLiteral("正在检测设备");
}

// The catalogue is chosen from the locale and installed by start-up itself, before the window
// is built: the window's first texts are already in the user's language.
void StartupTest::startUpInstallsTheCatalogueOfTheSystemLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QString, statusText);

    LauncherProcess launcher;
    launcher.setLanguage(lang);
    QVERIFY(launcher.start());
    QVERIFY(launcher.waitForRecord(QStringLiteral("shown"), kMainWindowClass, kLauncherEventMs));
    QStringList texts;
    for (const QStringList &r : launcher.records()) {
        if (r.value(0) == QLatin1String("text") && r.value(1) == kMainWindowClass)
            texts << r.value(3);
    }
    QVERIFY2(texts.contains(statusText), qPrintable(texts.join(QStringLiteral(" | "))));
}

void StartupTest::serviceClientSpeaksOnlyTls12_data()
{
    QTest::addColumn<int>("offer");
    QTest::addColumn<bool>("exchanged");
    QTest::newRow("service offers only TLS 1.3: no exchange")
        << int(ServiceStandIn::TlsOffer::Only13) << false;
    QTest::newRow("service offers only TLS 1.2") << int(ServiceStandIn::TlsOffer::Only12) << true;
    QTest::newRow("service offers 1.2 and 1.3: 1.2 is agreed")
        << int(ServiceStandIn::TlsOffer::Versions12And13) << true;
}

// The service client is held to TLS 1.2 exactly; the launcher's catalogue request shows which
// version the real program offers.
void StartupTest::serviceClientSpeaksOnlyTls12()
{
    QFETCH(int, offer);
    QFETCH(bool, exchanged);

    ServiceStandIn service;
    service.setTlsOffer(ServiceStandIn::TlsOffer(offer));
    QVERIFY2(service.start(), qPrintable(service.lastError()));
    QVERIFY(service.putCatalogue(QByteArray("{\"data\":{\"macList\":[]}}")));
    const QString cataloguePath = QStringLiteral("/api/v1/machine/collectionInfo");

    LauncherProcess launcher;
    launcher.environment().insert(QStringLiteral("QUILLOMAT_SERVICE_HOST"), service.host());
    launcher.environment().insert(QStringLiteral("QUILLOMAT_EXTRA_CA"), service.caBundlePath());
    QVERIFY(launcher.start());

    // Either outcome ends the wait: the catalogue request arrives, or a handshake fails; so does
    // a launcher that ended early (refused by a stray instance, crashed).
    QVERIFY(QTest::qWaitFor(
        [&service, &cataloguePath, &launcher] {
            return !service.requestsTo(cataloguePath).isEmpty() ||
                   !service.tlsFailures().isEmpty() || !launcher.isRunning();
        },
        kLauncherEventMs));
    QVERIFY2(launcher.isRunning(), "the launcher ended before its catalogue request");
    if (exchanged) {
        QVERIFY2(service.tlsFailures().isEmpty(), qPrintable(service.tlsFailures().join(u',')));
        QCOMPARE(service.requestsTo(cataloguePath).first().tls, QByteArray("TLSv1.2"));
    } else {
        QVERIFY2(service.requests().isEmpty(), "an exchange took place over TLS 1.3");
        QCOMPARE(service.tlsFailures().first(), QStringLiteral("UNSUPPORTED_PROTOCOL"));
    }
}

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
