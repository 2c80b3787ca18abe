// Start-up as a user meets it: real launcher processes, a second start, a crash, a tracer.
#include "tests/support/launcherprocess.h"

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
};

static const QString kMainWindowClass = QStringLiteral("MainWindow");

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
    QVERIFY(first.waitForRecord(QStringLiteral("shown"), kMainWindowClass, 15000));

    LauncherProcess second;
    second.shareRuntimeFolderWith(first);
    second.setLanguage(lang);
    QVERIFY(second.start());
    QVERIFY(second.waitForFinished(15000));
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
    QVERIFY(first.waitForRecord(QStringLiteral("shown"), kMainWindowClass, 15000));
    first.kill();

    LauncherProcess next;
    next.shareRuntimeFolderWith(first);
    QVERIFY(next.start());
    QVERIFY2(next.waitForRecord(QStringLiteral("shown"), kMainWindowClass, 15000),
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
    QVERIFY2(launcher.waitForRecord(QStringLiteral("shown"), kMainWindowClass, 15000),
             "a segment planted under the launcher's key kept it from starting");
    QVERIFY(launcher.isRunning());
}

void StartupTest::lockPlantedByAnotherUserDoesNotLockTheUserOut()
{
    if (::geteuid() != 0)
        QSKIP("planting files of another user needs root");
    // With no runtime folder from the session, the launcher's own folder would be made in the
    // shared temp folder, where another user can make it first, with a locked file inside.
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
    const bool started = launcher.start() &&
                         launcher.waitForRecord(QStringLiteral("shown"), kMainWindowClass, 15000);
    ::close(fd);
    QVERIFY2(started, "a folder and lock planted by another user kept the launcher from starting");
    QVERIFY(launcher.isRunning());
}

void StartupTest::startUnderTracerEndsWithoutWindow()
{
    LauncherProcess traced;
    int exitCode = -1;
    QVERIFY2(traced.startTraced(&exitCode, 15000), "traced launcher did not end by itself");
    QCOMPARE(exitCode, 0);
    QVERIFY(traced.records().isEmpty());
}

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
