// The self-updater as a real process against the service stand-in: the argument check, a whole
// update, a launcher that is still running, a name ending in ".exe", and the failure roads in
// which the old launcher must stay in place and keep starting.
#include "tests/support/readonlymount.h"
#include "tests/support/servicestandin.h"
#include "tests/support/updatepackage.h"
#include "tests/support/updaterprocess.h"
#include "unpack/interruptedinstall.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace {

// The package's path on the service. `putPackage` stores the file under
// `packageRequestPath.mid(1)`, so "/packages/Quillomat.zip" becomes "packages/Quillomat.zip",
// while the updater is handed the full URL built from the path with its slash.
const QString packageRequestPath = QStringLiteral("/packages/Quillomat.zip");
const QString logPath = QStringLiteral("/api/v1/machine/saveCollectionDownloadLog");
// The fourth updater argument. The whole-update test checks that the service receives exactly
// these bytes as the log body, so changing this text changes what that test compares.
const QString logBody =
    QStringLiteral("type=2&collectionName=Quillomat&originVersion=V1.0.0&equipmentId=0123abcd");
// The wait allowed for each single awaited step. Steps that include a whole download or update get
// 60000 ms instead.
constexpr int kStepTimeoutMs = 30000;

// The updater waits while a program of the launcher's name runs anywhere in this user's session,
// so the tests name their launcher uniquely: launchers of other test runs may be about.
QString launcherName()
{
    // With a test process id of 4242 this gives "QuillomatT4242", the name passed as macName and
    // the name of the program the updater looks for.
    return QStringLiteral("QuillomatT%1").arg(QCoreApplication::applicationPid());
}

QString launcherFile()
{
    // The launcher's file in the install folder always carries ".exe". For id 4242 it is
    // "QuillomatT4242.exe", also when the request names the launcher without the suffix.
    return launcherName() + QStringLiteral(".exe");
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so a missing file fails any comparison
    // with non-empty expected content but matches an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below a folder with its content, to show that nothing changed.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden and System are included so that dot files and special files left by an update also
    // show up. Subdirectories reaches files such as data/readme.txt.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to the folder, e.g. "data/readme.txt", so two snapshots of the same
        // folder compare equal exactly when the same files hold the same bytes.
        files.insert(QDir(folder).relativeFilePath(path), readAll(path));
    }
    return files;
}

} // namespace

// QtTest runs `init` before every test function and every data row, so each run gets a fresh
// temporary folder holding only an old recorder launcher. The service is started once in
// `initTestCase` and shared by all tests.
class UpdaterProcessTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void threeArgumentsAreRefusedWithoutRequest();
    void emptyPackageAddressIsRefused();
    void secondUpdaterIsRefused();
    void wholeUpdateReplacesAndStartsTheLauncher_data();
    void wholeUpdateReplacesAndStartsTheLauncher();
    void runningLauncherIsAskedToCloseUntilCancelled();
    void failedPackageKeepsTheOldLauncher_data();
    void failedPackageKeepsTheOldLauncher();
    void readOnlyInstallFolderFailsBeforeDownloading();
    void killedUpdateLeavesOneVersionThatStarts_data();
    void killedUpdateLeavesOneVersionThatStarts();
    void successfulUpdateRemovesItsPackage();
    void downloadBreakingALimitFailsAndLeavesNothing_data();
    void downloadBreakingALimitFailsAndLeavesNothing();

private:
    QStringList updaterArguments(const QString &name, const QString &url) const;
    bool putPackage(const QString &kind, const QString &programName);
    bool oldLauncherStillStarts();

    // One service for the whole run. `init` clears its recorded requests and faults, so checks
    // such as `requests().isEmpty()` see only the current test's traffic.
    ServiceStandIn m_service;
    // Replaced in every `init`. Destroying the previous QTemporaryDir removes its folder, which
    // needs the install folder to be writable again; the read-only test restores this itself.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;    // holds the install folder; nothing may appear here beside it
    QString m_install; // the old launcher's folder
    QString m_record;  // where started recorder programs write
};

void UpdaterProcessTest::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    m_service.exportEnvironment();
}

void UpdaterProcessTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The install folder gets a parent of its own, so tests can prove that an update creates
    // nothing beside it, such as a staging or backup folder.
    m_root = m_dir->filePath(QStringLiteral("root"));
    m_install = m_root + QStringLiteral("/install");
    QVERIFY(QDir().mkpath(m_install));
    m_record = m_dir->filePath(QStringLiteral("starts.txt"));
    // The record file is named through this process's environment, so recorder programs started
    // from here learn where to write their starts.
    qputenv(UpdatePackage::recordVariable, QFile::encodeName(m_record));
    // The old launcher is a recorder whose starts are recorded with the prefix "old ". The
    // package's program records "new ", which tells the two versions apart.
    QVERIFY(UpdatePackage::writeProgram(m_install + QLatin1Char('/') + launcherFile(),
                                        UpdatePackage::recorderProgram(QStringLiteral("old"))));
    m_service.clearRequests();
    m_service.clearFaults();
}

QStringList UpdaterProcessTest::updaterArguments(const QString &name, const QString &url) const
{
    // Compact JSON keeps the request on one line as a single argument, with macName holding the
    // launcher's name and pcUrl the package URL.
    const QJsonObject request{{QStringLiteral("macName"), name}, {QStringLiteral("pcUrl"), url}};
    // The four arguments in order are: request object, launcher path, log URL and log body. The
    // argument test drops the last one with `mid(0, 3)`.
    return {QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)),
            m_install + QLatin1Char('/') + launcherFile(), m_service.url(logPath), logBody};
}

bool UpdaterProcessTest::putPackage(const QString &kind, const QString &programName)
{
    QString error;
    const QByteArray package = UpdatePackage::make(
        kind, programName, UpdatePackage::recorderProgram(QStringLiteral("new")), &error);
    // An empty package means `make` failed. Its error is printed so that the failing QVERIFY in
    // the caller has a reason in the log.
    if (package.isEmpty()) {
        qWarning().noquote() << error;
        return false;
    }
    return m_service.putFile(packageRequestPath.mid(1), package);
}

bool UpdaterProcessTest::oldLauncherStillStarts()
{
    // The record is emptied first, so exactly this one start is counted.
    QFile::remove(m_record);
    QProcess old;
    old.start(m_install + QLatin1Char('/') + launcherFile(), QStringList());
    // A start that does not finish within 10 s, or that exits non-zero, counts as the launcher not
    // starting.
    if (!old.waitForFinished(10000) || old.exitCode() != 0)
        return false;
    const QStringList starts = UpdatePackage::recordedStarts(m_record);
    // It passes only on exactly one start and only by the old program. A new program in place, or
    // a second start, makes it false.
    return starts.size() == 1 && starts.first().startsWith(QLatin1String("old "));
}

void UpdaterProcessTest::threeArgumentsAreRefusedWithoutRequest()
{
    UpdaterProcess updater;
    // `mid(0, 3)` keeps the request, the launcher path and the log URL, so the log body is
    // missing.
    QVERIFY(updater.start(
        updaterArguments(launcherName(), m_service.url(packageRequestPath)).mid(0, 3)));
    QVERIFY(updater.waitForRecord(QStringLiteral("messagebox"), QStringLiteral("非法操作"),
                                  kStepTimeoutMs));
    // The download time comes and goes without a request.
    QVERIFY2(updater.waitForOutput(QStringLiteral("download not started"), kStepTimeoutMs),
             qPrintable(updater.output()));
    // Not even the log is posted: the refusal blocks every request, not just the package download.
    QVERIFY(m_service.requests().isEmpty());
    // The hint keeps the text of a fresh window, so no download step ever began.
    QCOMPARE(updater.widgetState(QStringLiteral("label_download_tie")),
             (QStringList{QStringLiteral("1"), QStringLiteral("更新准备中")}));
    // The refused updater stays open after the message box instead of exiting.
    QVERIFY(updater.isRunning());
}

void UpdaterProcessTest::emptyPackageAddressIsRefused()
{
    UpdaterProcess updater;
    QVERIFY(updater.start(updaterArguments(launcherName(), QString())));
    QVERIFY(updater.waitForRecord(QStringLiteral("messagebox"), QStringLiteral("下载地址错误"),
                                  kStepTimeoutMs));
    QVERIFY(m_service.requests().isEmpty());
}

void UpdaterProcessTest::secondUpdaterIsRefused()
{
    UpdaterProcess first;
    // An empty package address keeps the first updater from downloading, so it stays open for the
    // whole test.
    QVERIFY(first.start(updaterArguments(launcherName(), QString())));
    // Waiting until the first window is shown makes sure the first updater is fully running before
    // the second starts.
    QVERIFY(
        first.waitForRecord(QStringLiteral("shown"), QStringLiteral("MainWindow"), kStepTimeoutMs));

    UpdaterProcess second;
    second.shareRuntimeFolderWith(first);
    QVERIFY(second.start(updaterArguments(launcherName(), QString())));
    QVERIFY(second.waitForFinished(kStepTimeoutMs));
    QCOMPARE(second.exitCode(), 0);
    // The second updater records exactly one message box and nothing else, for example no shown
    // window, then exits with code 0.
    QCOMPARE(second.records(),
             (QList<QStringList>{{QStringLiteral("messagebox"), QStringLiteral("提示"),
                                  QStringLiteral("应用运行中，请勿重复打开!")}}));
    QVERIFY(first.isRunning());
}

void UpdaterProcessTest::wholeUpdateReplacesAndStartsTheLauncher_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("programFile");
    // The launcher path always ends in ".exe". The difference between the rows lies only in the
    // name given in the request.
    QTest::newRow("name without suffix") << launcherName() << launcherFile();
    // A name that carries the suffix already is started as it is, not as "….exe.exe".
    QTest::newRow("name ending in .exe") << launcherFile() << launcherFile();
}

void UpdaterProcessTest::wholeUpdateReplacesAndStartsTheLauncher()
{
    QFETCH(QString, name);
    QFETCH(QString, programFile);
    // The "sound" package holds a new recorder under `programFile` and data/readme.txt, as the
    // checks below read back.
    QVERIFY(putPackage(QStringLiteral("sound"), programFile));
    const QString program = m_install + QLatin1Char('/') + programFile;

    UpdaterProcess updater;
    // The user's own file under the package's name in the download folder.
    const QString ownFile = updater.downloadFolder() + QStringLiteral("/Quillomat.zip");
    // If the updater saved its download as plain Quillomat.zip, it would overwrite this file. The
    // last check of the test catches that.
    QVERIFY(UpdatePackage::writeProgram(ownFile, "the user's own"));

    QVERIFY(updater.start(updaterArguments(name, m_service.url(packageRequestPath))));
    // The output is printed on timeout, so a hang shows which step it stopped at.
    QVERIFY2(updater.waitForFinished(60000), qPrintable(updater.output()));
    QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
    QCOMPARE(updater.exitCode(), 0);
    QVERIFY2(updater.output().contains(QLatin1String("Application started successfully.")),
             qPrintable(updater.output()));

    // The collection log reached the service with the body exactly as handed over.
    const QList<ServiceStandIn::Request> posts = m_service.requestsTo(logPath);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().method, QByteArray("POST"));
    QCOMPARE(posts.first().body, logBody.toUtf8());
    QCOMPARE(posts.first().header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));

    // The new program is in place, runnable by its owner, and was started.
    QCOMPARE(readAll(program), UpdatePackage::recorderProgram(QStringLiteral("new")));
    // The new program must be executable by its owner and not writable by others.
    QVERIFY(QFileInfo(program).permissions() & QFile::ExeOwner);
    QVERIFY(!(QFileInfo(program).permissions() & QFile::WriteOther));
    QCOMPARE(readAll(m_install + QStringLiteral("/data/readme.txt")),
             QByteArray("new launcher files\n"));
    // The started program may still be writing its record when the updater exits, so this polls
    // for up to 10 s. The record must show exactly one start, by the new program at its install
    // path.
    QTRY_COMPARE_WITH_TIMEOUT(UpdatePackage::recordedStarts(m_record),
                              QStringList{QStringLiteral("new ") + program}, 10000);
    QCOMPARE(updater.widgetState(QStringLiteral("label_model")),
             (QStringList{QStringLiteral("1"), QStringLiteral("软件更新成功")}));

    // Nothing but the install folder changed beside it, and no staging folder stayed behind.
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("install")});
    QStringList installed =
        QDir(m_install).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    installed.sort();
    // `sort` is case-sensitive, so the upper-case "QuillomatT…" sorts before "data" and the
    // expected list is already in order. No journal or staging entry may remain.
    QCOMPARE(installed, (QStringList{programFile, QStringLiteral("data")}));
    QCOMPARE(readAll(ownFile), QByteArray("the user's own"));
}

void UpdaterProcessTest::runningLauncherIsAskedToCloseUntilCancelled()
{
    // A valid package is served, so the only thing that can hold the update back is the running
    // launcher.
    QVERIFY(putPackage(QStringLiteral("sound"), launcherFile()));
    // A launcher still running: a real program file named like the launcher.
    const QString running = m_dir->filePath(QStringLiteral("elsewhere/") + launcherFile());
    QVERIFY(QDir().mkpath(QFileInfo(running).path()));
    // A copy of `sleep` under the launcher's file name runs as a real program with that name, in a
    // folder that is not the install folder.
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), running));
    QProcess launcher;
    // 600 s outlives the test. The process is killed at the end.
    launcher.start(running, {QStringLiteral("600")});
    QVERIFY(launcher.waitForStarted());
    const auto before = snapshot(m_install);

    UpdaterProcess updater;
    const QString question = QStringLiteral("请关闭%1应用以便继续更新").arg(launcherName());
    // The answers are keyed by a fragment of the question. Answering "closed" while `sleep` still
    // runs must lead to the question being asked again.
    updater.writeAnswers({{QStringLiteral("请关闭"), QStringLiteral("已关闭")}});
    QVERIFY(updater.start(updaterArguments(launcherName(), m_service.url(packageRequestPath))));
    // "Closed" while it still runs: the question comes again.
    auto questions = [&updater, &question] {
        int count = 0;
        for (const QStringList &r : updater.records())
            count += r.value(0) == QLatin1String("messagebox") && r.contains(question);
        return count;
    };
    // Three questions show a loop, not a single question followed by giving up.
    QTRY_VERIFY_WITH_TIMEOUT(questions() >= 3, kStepTimeoutMs);
    // By the third question the log has been posted exactly once: the repeated questions do not
    // post it again.
    QCOMPARE(m_service.requestsTo(logPath).size(), 1);

    // Changing the answer to cancel must end the loop and the updater.
    updater.writeAnswers({{QStringLiteral("请关闭"), QStringLiteral("取消")}});
    QVERIFY(updater.waitForFinished(kStepTimeoutMs));
    QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
    QCOMPARE(updater.exitCode(), 0);
    // Cancelling neither kills the running launcher nor touches the install folder.
    QCOMPARE(launcher.state(), QProcess::Running);
    QCOMPARE(snapshot(m_install), before);
    launcher.kill();
    launcher.waitForFinished();
}

void UpdaterProcessTest::failedPackageKeepsTheOldLauncher_data()
{
    QTest::addColumn<QString>("kind");
    // Each kind leaves the package in place under the launcher's name, so only the named defect
    // makes the update fail.
    QTest::newRow("corrupt package") << "corrupt";
    QTest::newRow("entry aimed outside the install folder") << "zipslip";
    QTest::newRow("package without the launcher") << "nolauncher";
}

void UpdaterProcessTest::failedPackageKeepsTheOldLauncher()
{
    QFETCH(QString, kind);
    QVERIFY(putPackage(kind, launcherFile()));
    const auto before = snapshot(m_install);

    UpdaterProcess updater;
    QVERIFY(updater.start(updaterArguments(launcherName(), m_service.url(packageRequestPath))));
    QVERIFY2(updater.waitForWidget(QStringLiteral("label_model"), true,
                                   QStringLiteral("软件解压更新失败"), 60000),
             qPrintable(updater.output()));
    QVERIFY(updater.waitForWidget(QStringLiteral("QBtn_retry"), true, QStringLiteral("重试"),
                                  kStepTimeoutMs));
    // The hint names the downloaded package, which is still there for a manual try.
    const QStringList hint = updater.widgetState(QStringLiteral("label_download_tie"));
    // The catalogue source has a line break here, while the recorded hint is matched with a
    // backslash and an "n" as two characters.
    const QString prefix = QStringLiteral("软件解压运行失败，可以按重试再来一次\\n或者找到");
    QVERIFY2(hint.value(1).startsWith(prefix), qPrintable(hint.value(1)));
    const QString packagePath =
        hint.value(1).mid(prefix.size()).section(QStringLiteral("文件自行解压运行"), 0, 0);
    // The saved package has a name of its own under the download folder, starting
    // "UpgradeSoftware-". It is kept after a failure.
    QVERIFY2(packagePath.startsWith(updater.downloadFolder() + QStringLiteral("/UpgradeSoftware-")),
             qPrintable(packagePath));
    QVERIFY(QFileInfo(packagePath).isFile());

    QCOMPARE(snapshot(m_install), before);
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("install")});
    // Neither the old nor the new program was started by the failed update.
    QVERIFY(UpdatePackage::recordedStarts(m_record).isEmpty());
    QVERIFY(oldLauncherStillStarts());
    // After the failure the updater stays open with the retry button.
    QVERIFY(updater.isRunning());
}

void UpdaterProcessTest::readOnlyInstallFolderFailsBeforeDownloading()
{
    QVERIFY(putPackage(QStringLiteral("sound"), launcherFile()));
    const auto before = snapshot(m_install);
    std::unique_ptr<ReadOnlyMount> mount;
    // Permission bits do not stop root, so as root the folder is made read-only by a mount. If
    // mounting is not allowed, the test is skipped.
    if (::geteuid() == 0) {
        mount = std::make_unique<ReadOnlyMount>(m_install);
        if (!mount->ok())
            QSKIP("running as root without the right to mount: no folder is read-only to us");
    } else {
        // Without the write bit the owner can list and enter the folder but cannot create or
        // replace files in it.
        QVERIFY(QFile::setPermissions(m_install, QFile::ReadOwner | QFile::ExeOwner));
    }

    UpdaterProcess updater;
    QVERIFY(updater.start(updaterArguments(launcherName(), m_service.url(packageRequestPath))));
    QVERIFY2(updater.waitForWidget(QStringLiteral("label_model"), true,
                                   QStringLiteral("软件更新失败"), kStepTimeoutMs),
             qPrintable(updater.output()));
    QVERIFY(updater.waitForWidget(QStringLiteral("QBtn_retry"), true, QStringLiteral("重试"),
                                  kStepTimeoutMs));
    QCOMPARE(updater.widgetState(QStringLiteral("label_download_tie")).value(1),
             QStringLiteral("无法写入软件所在的文件夹%1，请确认有写入权限后重试").arg(m_install));
    // Not even the log is posted, so the folder check comes before any network traffic.
    QVERIFY(m_service.requests().isEmpty());
    QVERIFY(QDir(updater.downloadFolder()).isEmpty());

    // The updater is killed first, then the mount is released and write permission restored. Only
    // then can the snapshot be compared and the temporary folder be removed in the next `init`.
    updater.kill();
    mount.reset();
    QFile::setPermissions(m_install, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(snapshot(m_install), before);
    QVERIFY(oldLauncherStillStarts());
}

void UpdaterProcessTest::killedUpdateLeavesOneVersionThatStarts_data()
{
    // step: where the updater is killed; version: what the folder must hold afterwards;
    // recoverer: who finds the folder next (the updater's next run, or the launcher's start-up
    // tidy-up, InterruptedInstall::tidy).
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("recoverer");
    // Five steps times two recoverers give ten rows. Only a kill before "commit-journal" must
    // leave the old version. From the journal on, recovery must complete the new one.
    for (const char *recoverer : {"updater", "launcher"}) {
        const QString who = QLatin1String(recoverer);
        QTest::addRow("staged, not committed; %s", recoverer) << "extracted"
                                                              << "old" << who;
        QTest::addRow("journal written; %s", recoverer) << "commit-journal"
                                                        << "new" << who;
        QTest::addRow("program replaced, data not; %s", recoverer) << "commit-step-1"
                                                                   << "new" << who;
        QTest::addRow("every file moved; %s", recoverer) << "commit-step-2"
                                                         << "new" << who;
        QTest::addRow("journal not yet removed; %s", recoverer) << "commit-done"
                                                                << "new" << who;
    }
}

// A kill (a power cut) at any point of an update must leave one whole version in the install
// folder, old or new, that starts: never the new program beside the old data.
void UpdaterProcessTest::killedUpdateLeavesOneVersionThatStarts()
{
    QFETCH(QString, step);
    QFETCH(QString, version);
    QFETCH(QString, recoverer);
    QVERIFY(putPackage(QStringLiteral("sound"), launcherFile()));
    // The old version has its data file too, so that a mix of versions shows.
    QVERIFY(QDir().mkpath(m_install + QStringLiteral("/data")));
    QVERIFY(UpdatePackage::writeProgram(m_install + QStringLiteral("/data/readme.txt"),
                                        "old launcher files\n"));
    const auto oldFiles = snapshot(m_install);
    const QString program = m_install + QLatin1Char('/') + launcherFile();

    {
        UpdaterProcess updater;
        // The updater is told the step to pause at. The test waits for its "paused at <step>"
        // output and kills it there, which stands for a power cut at that step.
        updater.environment().insert(QStringLiteral("QUILLOMAT_TEST_PAUSE_AT"), step);
        QVERIFY(updater.start(updaterArguments(launcherName(), m_service.url(packageRequestPath))));
        QVERIFY2(updater.waitForOutput(QStringLiteral("paused at ") + step, 60000),
                 qPrintable(updater.output()));
        updater.kill();
        QVERIFY(!updater.isRunning());
    }

    QString report;
    if (recoverer == QLatin1String("launcher")) {
        // The launcher's start-up tidy-up is called directly in this process on the install
        // folder. `report` explains a failure.
        QVERIFY2(InterruptedInstall::tidy(m_install, &report), qPrintable(report));
    } else {
        // The next run tidies up at once; its own download fails here, so only the recovery acts.
        m_service.setStatus(packageRequestPath, 404);
        UpdaterProcess again;
        QVERIFY(again.start(updaterArguments(launcherName(), m_service.url(packageRequestPath))));
        // The failure text appears only after the download failed, and by then the recovery has
        // run.
        QVERIFY2(again.waitForWidget(QStringLiteral("label_model"), true,
                                     QStringLiteral("软件更新失败"), 60000),
                 qPrintable(again.output()));
        report = again.output();
    }

    // One version, whole: program and data of the same one, and nothing of the update left.
    QStringList installed =
        QDir(m_install).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    installed.sort();
    // As in the whole update, the upper-case program name sorts before "data". The check proves
    // that no journal or staging entry is left.
    QCOMPARE(installed, (QStringList{launcherFile(), QStringLiteral("data")}));
    if (version == QLatin1String("old")) {
        // For the old version, every file must be byte for byte what it was before the update, the
        // data included.
        QCOMPARE(snapshot(m_install), oldFiles);
    } else {
        QCOMPARE(readAll(program), UpdatePackage::recorderProgram(QStringLiteral("new")));
        QCOMPARE(readAll(m_install + QStringLiteral("/data/readme.txt")),
                 QByteArray("new launcher files\n"));
    }
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("install")});
    QFile::remove(m_record);
    QProcess started;
    started.start(program, QStringList());
    QVERIFY(started.waitForFinished(10000));
    QCOMPARE(started.exitCode(), 0);
    const QStringList starts = UpdatePackage::recordedStarts(m_record);
    QCOMPARE(starts.size(), 1);
    // The one recorded start begins with "old " or "new ", and it must match the version the row
    // expects.
    QVERIFY2(starts.first().startsWith(version + QLatin1Char(' ')), qPrintable(starts.first()));
}

void UpdaterProcessTest::successfulUpdateRemovesItsPackage()
{
    QVERIFY(putPackage(QStringLiteral("sound"), launcherFile()));
    UpdaterProcess updater;
    QVERIFY(updater.start(updaterArguments(launcherName(), m_service.url(packageRequestPath))));
    QVERIFY2(updater.waitForFinished(60000), qPrintable(updater.output()));
    QVERIFY2(updater.output().contains(QLatin1String("Application started successfully.")),
             qPrintable(updater.output()));
    // After a successful update, no file starting with "UpgradeSoftware-" is left in the download
    // folder.
    QCOMPARE(QDir(updater.downloadFolder())
                 .entryList({QStringLiteral("UpgradeSoftware-*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());
}

void UpdaterProcessTest::downloadBreakingALimitFailsAndLeavesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("stalled answer") << "stall"
                                    << "nothing received for 1.5 s";
    QTest::newRow("length beyond the free space announced") << "announced"
                                                            << "announces";
}

// The updater downloads with the launcher's downloader and keeps its limits: a server that stops
// sending, or announces more than the disk can take, ends in the failure texts and the retry
// button, with no package file left.
void UpdaterProcessTest::downloadBreakingALimitFailsAndLeavesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (kind == QLatin1String("stall"))
        m_service.setStall(packageRequestPath, 4096, 1 << 20);
    else
        m_service.setStall(packageRequestPath, 4096, qint64(1) << 50);
    const auto before = snapshot(m_install);

    UpdaterProcess updater;
    // 1500 ms is the limit named in the stall row's reason, "nothing received for 1.5 s".
    updater.environment().insert(QStringLiteral("QUILLOMAT_TEST_STALL_TIMEOUT_MS"),
                                 QStringLiteral("1500"));
    QVERIFY(updater.start(updaterArguments(launcherName(), m_service.url(packageRequestPath))));
    QVERIFY2(updater.waitForWidget(QStringLiteral("label_model"), true,
                                   QStringLiteral("软件更新失败"), 60000),
             qPrintable(updater.output()));
    QCOMPARE(updater.widgetState(QStringLiteral("label_download_tie")),
             (QStringList{QStringLiteral("1"), QStringLiteral("请确保网络通畅")}));
    QVERIFY(updater.waitForWidget(QStringLiteral("QBtn_retry"), true, QStringLiteral("重试"),
                                  kStepTimeoutMs));
    QVERIFY2(updater.waitForOutput(reason, kStepTimeoutMs), qPrintable(updater.output()));
    // Neither the partial transfer nor a package file remains in the download folder.
    QCOMPARE(QDir(updater.downloadFolder())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(snapshot(m_install), before);
}

// The test process itself shows no widgets: the updaters run as separate processes.
QTEST_GUILESS_MAIN(UpdaterProcessTest)
#include "tst_updaterprocess.moc"
