// The Windows self-update under wine: the launcher's hand-off (the updater written out of the
// resource bundle and started, then the signal to close), and the updater itself replacing the
// launcher in a scratch install folder and starting the new one with a console of its own. Real
// processes against the service stand-in.
#include "online/checkupgrade.h"
#include "online/updaterlaunch.h"
#include "platform/runtimecompanions.h"
#include "tests/support/modalboxguard.h"
#include "tests/support/probelog.h"
#include "tests/support/testpaths.h"
#include "tests/win/qt/scratchuserfolders.h"
#include "tests/win/qt/standinfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

#include <tlhelp32.h>

namespace {

const QString logPath = QStringLiteral("/api/v1/machine/saveCollectionDownloadLog");
const QString logBody =
    QStringLiteral("type=2&collectionName=Quillomat&originVersion=V1.0.0&equipmentId=0123abcd");
constexpr int kStepTimeoutMs = 60000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString requestObject(const QString &packageUrl)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("macName"), QStringLiteral("Quillomat")},
                                  {QStringLiteral("pcUrl"), packageUrl}})
            .toJson(QJsonDocument::Compact));
}

// Ends every process running the program at `path` (an updater a failed step left running);
// the number ended.
int endProgramsAt(const QString &path)
{
    const QString wanted = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    int ended = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        HANDLE process =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                        entry.th32ProcessID);
        if (!process)
            continue;
        wchar_t image[MAX_PATH * 2];
        DWORD size = MAX_PATH * 2;
        if (QueryFullProcessImageNameW(process, 0, image, &size) &&
            QString::fromWCharArray(image, int(size)).compare(wanted, Qt::CaseInsensitive) == 0 &&
            TerminateProcess(process, 1)) {
            WaitForSingleObject(process, 10000);
            ++ended;
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return ended;
}

// True once the process has ended, or when it is not there at all.
bool waitForProcessEnd(qint64 pid, int timeoutMs)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return true;
    const bool ended = WaitForSingleObject(process, DWORD(timeoutMs)) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// The environment a user's launcher hands on: no plugin path and no folder of the toolkit's DLLs
// on PATH (the test programs get both, and so would an updater the test starts).
void setPlainProgramEnvironment()
{
    qunsetenv("QT_PLUGIN_PATH");
    QStringList kept;
    for (const QString &folder : qEnvironmentVariable("PATH").split(QLatin1Char(';'))) {
        if (!QFile::exists(folder + QStringLiteral("/Qt5Core.dll")))
            kept << folder;
    }
    qputenv("PATH", kept.join(QLatin1Char(';')).toUtf8());
}

} // namespace

class WinSelfUpdateTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void handOverStartsTheUpdaterCopy();
    void updaterReplacesTheLauncherAndStartsItWithAConsoleOfItsOwn();
    void updaterWaitsWhileALauncherRuns();

private:
    QTemporaryDir m_dir;
    QString m_startFolder;
    QString m_updaterCopy;
};

void WinSelfUpdateTest::initTestCase()
{
    QVERIFY2(!standinfiles::stateFolder().isEmpty(),
             "QUILLOMAT_STANDIN_DIR is not set: run through the stand-in wrapper");
    QVERIFY(!qEnvironmentVariableIsEmpty("QUILLOMAT_SERVICE_HOST"));
    QString why;
    QVERIFY2(redirectUserFolders(m_dir.filePath(QStringLiteral("user")), &why), qPrintable(why));
    m_updaterCopy = UpdaterLaunch::copyPath(&why);
    QVERIFY2(!m_updaterCopy.isEmpty(), qPrintable(why));
    // Nothing an earlier run left there stands in for what the hand-off copies.
    endProgramsAt(m_updaterCopy);
    QVERIFY(QDir(QFileInfo(m_updaterCopy).absolutePath()).removeRecursively());
    // An updater runs from wherever the launcher was started; a folder without DLLs here, so
    // that the copy finds none but its own.
    m_startFolder = QDir::currentPath();
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("elsewhere"))));
    QVERIFY(QDir::setCurrent(m_dir.filePath(QStringLiteral("elsewhere"))));
    setPlainProgramEnvironment();
}

void WinSelfUpdateTest::init()
{
    // One updater at a time: a second one would stop at its single-instance box.
    endProgramsAt(m_updaterCopy);
}

void WinSelfUpdateTest::cleanup()
{
    endProgramsAt(m_updaterCopy);
}

void WinSelfUpdateTest::handOverStartsTheUpdaterCopy()
{
    // Nothing to install: the updater's download fails and it waits with its retry button.
    const QString packageUrl = standinfiles::url(QStringLiteral("/packages/absent.zip"));
    CheckUpgrade client;
    QSignalSpy closeapp(&client, &CheckUpgrade::closeapp);
    ModalBoxGuard boxes; // the failure boxes of the hand-off fail the test
    client.Upgrade_Software_Func(
        QJsonDocument::fromJson(requestObject(packageUrl).toUtf8()).object());

    QVERIFY(closeapp.wait(kStepTimeoutMs));
    QVERIFY2(boxes.unexpected().isEmpty(), qPrintable(boxes.unexpected().join(QLatin1Char('\n'))));
    QCOMPARE(readAll(m_updaterCopy), readAll(UpdaterLaunch::resourcePath()));
    // The copy runs as a user's would: it fetches the package it was given.
    QTRY_VERIFY2_WITH_TIMEOUT(
        !standinfiles::requestsTo(QStringLiteral("/packages/absent.zip")).isEmpty(),
        "the updater copy never asked for its package: it did not start", kStepTimeoutMs);
    // On its own DLLs and plugins, not on those of the launcher's folder it is to replace.
    const QString launcherFolder = QCoreApplication::applicationDirPath();
    const QStringList companions = platform::runtimeCompanions(launcherFolder);
    QVERIFY(companions.contains(QStringLiteral("Qt5Core.dll"), Qt::CaseInsensitive));
    QVERIFY(companions.contains(QStringLiteral("platforms/qwindows.dll"), Qt::CaseInsensitive));
    for (const QString &file : companions) {
        QVERIFY2(readAll(QFileInfo(m_updaterCopy).absolutePath() + QLatin1Char('/') + file) ==
                     readAll(launcherFolder + QLatin1Char('/') + file),
                 qPrintable(file));
    }
    QCOMPARE(endProgramsAt(m_updaterCopy), 1);
}

void WinSelfUpdateTest::updaterReplacesTheLauncherAndStartsItWithAConsoleOfItsOwn()
{
    const QString testFolder = QCoreApplication::applicationDirPath();
    const QByteArray newLauncher = readAll(testFolder + QStringLiteral("/launcherrecorder.exe"));
    QVERIFY(!newLauncher.isEmpty());
    QVERIFY(standinfiles::putFile(QStringLiteral("packages/QuillomatUpdate.zip"),
                                  readAll(testFolder + QStringLiteral("/update-package.zip"))));
    const QString install = m_dir.filePath(QStringLiteral("install"));
    QVERIFY(QDir().mkpath(install));
    const QString oldLauncher = install + QStringLiteral("/Quillomat.exe");
    {
        QFile old(oldLauncher);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the launcher before the update");
    }
    const QString record = m_dir.filePath(QStringLiteral("starts.jsonl"));
    qputenv("QUILLOMAT_RECORDER_FILE", QDir::toNativeSeparators(record).toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("QUILLOMAT_RECORDER_FILE"); });
    const int logsBefore = standinfiles::requestsTo(logPath).size();

    // Started as the launcher starts it: the copy out of the bundle, with the four arguments,
    // and no console to hand on (the launcher is a windowed program; this test is not).
    QVERIFY(UpdaterLaunch::extract(m_updaterCopy));
    QProcess updater;
    updater.setProgram(m_updaterCopy);
    updater.setArguments(
        {requestObject(standinfiles::url(QStringLiteral("/packages/QuillomatUpdate.zip"))),
         oldLauncher, standinfiles::url(logPath), logBody});
    updater.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *start) {
        start->flags &= ~DWORD(CREATE_NO_WINDOW | CREATE_NEW_CONSOLE);
        start->flags |= DETACHED_PROCESS;
    });
    qint64 pid = 0;
    QVERIFY(updater.startDetached(&pid));

    QTRY_VERIFY2_WITH_TIMEOUT(!readAll(record).isEmpty(), "the new launcher was not started",
                              kStepTimeoutMs);
    const QJsonObject start = QJsonDocument::fromJson(readAll(record).split('\n').first()).object();
    QCOMPARE(
        QDir::fromNativeSeparators(start.value(QStringLiteral("program")).toString()).toLower(),
        QFileInfo(oldLauncher).absoluteFilePath().toLower());
    QCOMPARE(QDir(QDir::fromNativeSeparators(start.value(QStringLiteral("folder")).toString())),
             QDir(install));
    QVERIFY(start.value(QStringLiteral("arguments")).toArray().isEmpty());
    // Its own console: a windowed updater has none to share, and without one of its own a
    // console program is given a console with no window.
    QVERIFY2(start.value(QStringLiteral("consoleWindow")).toBool(),
             "the new launcher has no console window of its own");

    // The package replaced the launcher and put its other files beside it.
    QCOMPARE(readAll(oldLauncher), newLauncher);
    QCOMPARE(readAll(install + QStringLiteral("/data/readme.txt")),
             QByteArray("new launcher files\n"));
    // The download was reported with the body it was given, over TLS 1.2 or later.
    const QList<QJsonObject> logs = standinfiles::requestsTo(logPath).mid(logsBefore);
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs.first().value(QStringLiteral("body")).toString(), logBody);
    QVERIFY(QStringList({QStringLiteral("TLSv1.2"), QStringLiteral("TLSv1.3")})
                .contains(logs.first().value(QStringLiteral("tls")).toString()));
    // The updater ends by itself and leaves no package in the download folder.
    QVERIFY(waitForProcessEnd(pid, kStepTimeoutMs));
    QCOMPARE(QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                 .entryList({QStringLiteral("UpgradeSoftware-*")}, QDir::Files),
             QStringList());
}

// The updater looks for a running launcher through "tasklist" and asks for it to be closed,
// again after every "Closed" while it still runs; only then does it replace the launcher.
void WinSelfUpdateTest::updaterWaitsWhileALauncherRuns()
{
    const QString testFolder = QCoreApplication::applicationDirPath();
    QVERIFY(standinfiles::putFile(QStringLiteral("packages/QuillomatUpdate.zip"),
                                  readAll(testFolder + QStringLiteral("/update-package.zip"))));
    const QString install = m_dir.filePath(QStringLiteral("install-wait"));
    QVERIFY(QDir().mkpath(install));
    const QString oldLauncher = install + QStringLiteral("/Quillomat.exe");
    {
        QFile old(oldLauncher);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the launcher before the update");
    }
    const QString record = m_dir.filePath(QStringLiteral("starts-wait.jsonl"));

    // A launcher of this user still running: a lingering program of the launcher's image name,
    // somewhere else.
    const QString running = m_dir.filePath(QStringLiteral("running/Quillomat.exe"));
    QVERIFY(QDir().mkpath(QFileInfo(running).absolutePath()));
    QVERIFY(QFile::copy(testFolder + QStringLiteral("/quillomat-demoapp.exe"), running));
    const auto endRunning = qScopeGuard([running] { endProgramsAt(running); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLOMAT_DEMOAPP_COMMAND"), QStringLiteral("none"));
    env.insert(QStringLiteral("QUILLOMAT_DEMOAPP_DELAY_MS"), QStringLiteral("600000"));
    env.insert(QStringLiteral("QUILLOMAT_DEMOAPP_RECORD"),
               QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("running.jsonl"))));
    QProcess launcher;
    launcher.setProgram(running);
    launcher.setArguments({QStringLiteral("title"), QStringLiteral("demo"),
                           QStringLiteral("0123456789abcdef0123456789abcdef")});
    launcher.setProcessEnvironment(env);
    QVERIFY(launcher.startDetached());

    // The updater with the window probe, which answers its question with "Closed".
    const QString probeLog = m_dir.filePath(QStringLiteral("probe-wait.log"));
    const QString answers = m_dir.filePath(QStringLiteral("answers-wait.txt"));
    {
        QFile rules(answers);
        QVERIFY(rules.open(QIODevice::WriteOnly));
        rules.write("Please close\tClosed\n");
    }
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLOMAT_RECORDER_FILE"), QDir::toNativeSeparators(record));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"),
               QDir::toNativeSeparators(testpaths::binaryDir() + QStringLiteral("/testplugins")));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("uiprobe"));
    env.insert(QStringLiteral("QUILLOMAT_PROBE_LOG"), QDir::toNativeSeparators(probeLog));
    env.insert(QStringLiteral("QUILLOMAT_PROBE_ANSWERS"), QDir::toNativeSeparators(answers));
    QVERIFY(UpdaterLaunch::extract(m_updaterCopy));
    QProcess updater;
    updater.setProgram(m_updaterCopy);
    updater.setArguments(
        {requestObject(standinfiles::url(QStringLiteral("/packages/QuillomatUpdate.zip"))),
         oldLauncher, standinfiles::url(logPath), logBody});
    updater.setProcessEnvironment(env);
    qint64 pid = 0;
    QVERIFY(updater.startDetached(&pid));

    // Asked, answered "Closed" while the launcher still runs, and asked again; nothing replaced.
    const QStringList question{QStringLiteral("messagebox"), QStringLiteral("Tip"),
                               QStringLiteral("Please close the Quillomat application to "
                                              "continue the update")};
    QTRY_VERIFY2_WITH_TIMEOUT(probelog::read(probeLog).count(question) >= 2,
                              "the updater did not ask twice for the running launcher",
                              kStepTimeoutMs);
    QCOMPARE(readAll(oldLauncher), QByteArray("the launcher before the update"));
    QVERIFY(readAll(record).isEmpty());

    // Once it has ended, the next "Closed" lets the update go on.
    QCOMPARE(endProgramsAt(running), 1);
    QTRY_VERIFY2_WITH_TIMEOUT(!readAll(record).isEmpty(), "the new launcher was not started",
                              kStepTimeoutMs);
    QCOMPARE(readAll(oldLauncher), readAll(testFolder + QStringLiteral("/launcherrecorder.exe")));
    QVERIFY(waitForProcessEnd(pid, kStepTimeoutMs));
}

QTEST_MAIN(WinSelfUpdateTest)
#include "tst_win_selfupdate.moc"
