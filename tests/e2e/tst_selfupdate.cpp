// A launcher update as a user meets it: a copy of the built launcher in an install folder of its
// own, the stand-in offering another version, the question, the hand-off to the embedded updater
// and the new launcher started in place of the old one. Real processes throughout.
#include "common/appglobals.h"
#include "online/machineidentity.h"
#include "platform/processlist.h"
#include "tests/support/readonlymount.h"
#include "tests/support/servicestandin.h"
#include "tests/support/testpaths.h"
#include "tests/support/updatepackage.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString logPath = QStringLiteral("/api/v1/machine/saveCollectionDownloadLog");
const QString packageRequestPath = QStringLiteral("/packages/Quillomat.zip");
const QString questionTitle = QStringLiteral("Quillomat软件更新");
constexpr int kStepTimeoutMs = 30000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True once the process has ended (a zombie waiting for a reaper counts as ended).
bool processGone(qint64 pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return true;
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}

// The built launcher copied into an install folder and run from there, with the window probe,
// a home and a private runtime folder of its own, and its debug output captured. The updater it
// starts inherits this environment, so the probe records the updater too.
class InstalledLauncher
{
public:
    explicit InstalledLauncher(const QString &installFolder)
        : m_program(installFolder + QStringLiteral("/Quillomat.exe")),
          m_env(QProcessEnvironment::systemEnvironment())
    {
        QDir().mkpath(installFolder);
        QFile::copy(testpaths::binaryDir() + QStringLiteral("/bin/Quillomat.exe"), m_program);
        const QString home = m_dir.filePath(QStringLiteral("home"));
        const QString runtime = m_dir.filePath(QStringLiteral("run"));
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        m_env.insert(QStringLiteral("HOME"), home);
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_env.insert(QStringLiteral("QT_PLUGIN_PATH"),
                     testpaths::binaryDir() + QStringLiteral("/testplugins"));
        m_env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("uiprobe"));
        m_env.insert(QStringLiteral("QUILLOMAT_PROBE_LOG"),
                     m_dir.filePath(QStringLiteral("probe")));
        m_env.insert(QStringLiteral("QUILLOMAT_PROBE_STARTED"), QStringLiteral("1"));
        m_env.insert(QStringLiteral("QUILLOMAT_PROBE_ANSWERS"),
                     m_dir.filePath(QStringLiteral("answers")));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~InstalledLauncher()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
        // The updater outlives the launcher by design; one a failed test left behind goes too.
        const qint64 updater = updaterStart().value(1).toLongLong();
        if (updater > 0 && !processGone(updater))
            ::kill(pid_t(updater), SIGKILL);
    }

    QString program() const { return m_program; }
    QString home() const { return m_env.value(QStringLiteral("HOME")); }
    void setLanguage(const QString &lang)
    {
        m_env.insert(QStringLiteral("LANG"), lang);
        m_env.insert(QStringLiteral("LC_ALL"), lang);
    }
    void answer(const QString &piece, const QString &button)
    {
        QFile rules(m_env.value(QStringLiteral("QUILLOMAT_PROBE_ANSWERS")));
        if (rules.open(QIODevice::Append))
            rules.write((piece + QLatin1Char('\t') + button + QLatin1Char('\n')).toUtf8());
    }
    bool start()
    {
        m_process.setProcessEnvironment(m_env);
        m_process.start(m_program, QStringList());
        return m_process.waitForStarted(10000);
    }
    QProcess &process() { return m_process; }
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }
    bool waitForOutput(const QString &piece, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!output().contains(piece) && !deadline.hasExpired() &&
               m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(50);
        return output().contains(piece);
    }
    QList<QStringList> records() const
    {
        QList<QStringList> out;
        for (const QByteArray &line :
             readAll(m_env.value(QStringLiteral("QUILLOMAT_PROBE_LOG"))).split('\n')) {
            if (!line.isEmpty())
                out << QString::fromUtf8(line).split(QLatin1Char('\t'));
        }
        return out;
    }
    QList<QStringList> records(const QString &kind) const
    {
        QList<QStringList> out;
        for (const QStringList &r : records()) {
            if (r.value(0) == kind)
                out << r;
        }
        return out;
    }
    // The probe's start record of the updater: {"started", pid, path, arguments...}.
    QStringList updaterStart() const
    {
        for (const QStringList &r : records(QStringLiteral("started"))) {
            if (r.value(2).endsWith(QLatin1String("/UpgradeSoftware.exe")))
                return r;
        }
        return QStringList();
    }

private:
    QTemporaryDir m_dir;
    QString m_program;
    QProcessEnvironment m_env;
    QProcess m_process;
    QString m_output;
};

QJsonObject catalogue(const QJsonValue &version, const QJsonArray &updateLog)
{
    QJsonObject launcher{{QStringLiteral("url"), QStringLiteral("{{base}}/packages/Quillomat.zip")},
                         {QStringLiteral("updateLog"), updateLog}};
    if (!version.isUndefined())
        launcher.insert(QStringLiteral("version"), version);
    return {
        {QStringLiteral("code"), 200},
        {QStringLiteral("msg"), QStringLiteral("success")},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("macList"), QJsonArray()},
                                             {QStringLiteral("appList"), QJsonArray{launcher}}}}};
}

QJsonArray bothLogs()
{
    return {QJsonObject{{QStringLiteral("lang"), QStringLiteral("zh")},
                        {QStringLiteral("log"), QStringLiteral("修复了若干问题")}},
            QJsonObject{{QStringLiteral("lang"), QStringLiteral("en")},
                        {QStringLiteral("log"), QStringLiteral("Fixes a few problems")}}};
}

} // namespace

class SelfUpdateTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void offeredVersion_data();
    void offeredVersion();
    void yesHandsOverAndTheNewLauncherStarts();
    void unwritableInstallGetsANoticeAndNothingStarts();

private:
    ServiceStandIn m_service;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_record;
};

void SelfUpdateTest::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    m_service.exportEnvironment();
}

void SelfUpdateTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_record = m_dir->filePath(QStringLiteral("starts.txt"));
    qputenv(UpdatePackage::recordVariable, QFile::encodeName(m_record));
    m_service.clearRequests();
}

void SelfUpdateTest::offeredVersion_data()
{
    QTest::addColumn<QJsonValue>("version");
    QTest::addColumn<QJsonArray>("updateLog");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("question"); // empty: no question

    const QString defaultText = QStringLiteral("检测到有新版本软件，是否更新？");
    QTest::newRow("same version") << QJsonValue(QStringLiteral("V1.0.0")) << bothLogs()
                                  << "zh_CN.UTF-8" << QString() << QString();
    QTest::newRow("differs in letter case")
        << QJsonValue(QStringLiteral("v1.0.0")) << bothLogs() << "zh_CN.UTF-8" << questionTitle
        << QStringLiteral("修复了若干问题");
    QTest::newRow("trailing space, English")
        << QJsonValue(QStringLiteral("V1.0.0 ")) << bothLogs() << "en_US.UTF-8"
        << QStringLiteral("QuillomatSoftware Update") << QStringLiteral("Fixes a few problems");
    QTest::newRow("older, Spanish reads the en log")
        << QJsonValue(QStringLiteral("V0.9.0")) << bothLogs() << "es_ES.UTF-8" << questionTitle
        << QStringLiteral("Fixes a few problems");
    QTest::newRow("no log in the language")
        << QJsonValue(QStringLiteral("V2.0.0")) << QJsonArray{bothLogs().at(1)} << "zh_CN.UTF-8"
        << questionTitle << defaultText;
    QTest::newRow("version missing") << QJsonValue(QJsonValue::Undefined) << QJsonArray()
                                     << "zh_CN.UTF-8" << questionTitle << defaultText;
}

void SelfUpdateTest::offeredVersion()
{
    QFETCH(QJsonValue, version);
    QFETCH(QJsonArray, updateLog);
    QFETCH(QString, lang);
    QFETCH(QString, title);
    QFETCH(QString, question);
    QVERIFY(m_service.putCatalogue(catalogue(version, updateLog)));

    InstalledLauncher launcher(m_dir->filePath(QStringLiteral("install")));
    launcher.setLanguage(lang);
    // No rule: the probe answers the question as a user closing it would (not Yes).
    QVERIFY(launcher.start());
    const QString outcome = question.isEmpty() ? QStringLiteral("launcher update: none offered")
                                               : QStringLiteral("launcher update declined");
    QVERIFY2(launcher.waitForOutput(outcome, kStepTimeoutMs), qPrintable(launcher.output()));

    const QList<QStringList> boxes = launcher.records(QStringLiteral("messagebox"));
    if (question.isEmpty())
        QVERIFY(boxes.isEmpty());
    else
        QCOMPARE(boxes, (QList<QStringList>{{QStringLiteral("messagebox"), title, question}}));
    // Nothing else happens: the launcher stays, no updater is copied out or started.
    QVERIFY(launcher.updaterStart().isEmpty());
    QCOMPARE(launcher.process().state(), QProcess::Running);
    QVERIFY(m_service.requestsTo(packageRequestPath).isEmpty());
}

// A system package's folder is not the user's: an updater started there could only fail after
// its download, so the offer becomes a notice naming the version and the package manager.
void SelfUpdateTest::unwritableInstallGetsANoticeAndNothingStarts()
{
    QVERIFY(m_service.putCatalogue(catalogue(QStringLiteral("V2.0.0"), bothLogs())));
    const QString install = m_dir->filePath(QStringLiteral("install"));
    InstalledLauncher launcher(install);
    std::unique_ptr<ReadOnlyMount> mount;
    if (::geteuid() == 0) {
        mount = std::make_unique<ReadOnlyMount>(install);
        if (!mount->ok())
            QSKIP("running as root without the right to mount: no folder is read-only to us");
    } else {
        QVERIFY(QFile::setPermissions(install, QFile::ReadOwner | QFile::ExeOwner));
    }
    // The launcher ends before the folder is made writable again (a running program keeps a
    // mount busy).
    const auto restore = qScopeGuard([&] {
        launcher.process().kill();
        launcher.process().waitForFinished(5000);
        if (::geteuid() != 0)
            QFile::setPermissions(install, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    launcher.setLanguage(QStringLiteral("en_US.UTF-8"));
    // Were it the question, this would accept it.
    launcher.answer(QStringLiteral("Quillomat"), QStringLiteral("Yes"));
    QVERIFY(launcher.start());
    QVERIFY2(launcher.waitForOutput(QStringLiteral("launcher update: notice only"), kStepTimeoutMs),
             qPrintable(launcher.output()));

    QTRY_COMPARE_WITH_TIMEOUT(
        launcher.records(QStringLiteral("messagebox")),
        (QList<QStringList>{{QStringLiteral("messagebox"),
                             QStringLiteral("QuillomatSoftware Update"),
                             QStringLiteral("Version V2.0.0 is available. This launcher's folder "
                                            "cannot be written to: please update it through "
                                            "your system's package manager.")}}),
        kStepTimeoutMs);
    // Nothing copied out, started or downloaded; the launcher goes on.
    QTest::qWait(1000);
    QVERIFY(launcher.updaterStart().isEmpty());
    QVERIFY(!QFile::exists(launcher.home() + QStringLiteral("/../run/UpgradeSoftware.exe")));
    QVERIFY(m_service.requestsTo(packageRequestPath).isEmpty());
    QCOMPARE(launcher.process().state(), QProcess::Running);
}

void SelfUpdateTest::yesHandsOverAndTheNewLauncherStarts()
{
    // The updater rightly waits while any launcher of this user runs, and the product name is
    // fixed: a launcher left running by something else would hold this test up.
    if (platform::runningImageNames().contains(QLatin1String("Quillomat.exe")))
        QSKIP("another Quillomat.exe of this user is running; the updater would wait for it");
    QVERIFY(m_service.putCatalogue(catalogue(QStringLiteral("V2.0.0"), bothLogs())));
    QString error;
    const QByteArray newLauncher = UpdatePackage::recorderProgram(QStringLiteral("new"));
    const QByteArray package = UpdatePackage::make(
        QStringLiteral("sound"), QStringLiteral("Quillomat.exe"), newLauncher, &error);
    QVERIFY2(!package.isEmpty(), qPrintable(error));
    QVERIFY(m_service.putFile(packageRequestPath.mid(1), package));

    const QString install = m_dir->filePath(QStringLiteral("install"));
    InstalledLauncher launcher(install);
    launcher.setLanguage(QStringLiteral("zh_CN.UTF-8"));
    launcher.answer(questionTitle, QStringLiteral("Yes"));
    // The launcher may still be closing when the download is done.
    launcher.answer(QStringLiteral("请关闭"), QStringLiteral("已关闭"));
    QVERIFY(launcher.start());

    // The updater was copied out and started with exactly the four arguments.
    QTRY_VERIFY_WITH_TIMEOUT(!launcher.updaterStart().isEmpty(), kStepTimeoutMs);
    QElapsedTimer sinceHandOver;
    sinceHandOver.start();
    const QStringList started = launcher.updaterStart();
    const QString updaterCopy = started.value(2);
    const QJsonObject request{{QStringLiteral("macName"), QStringLiteral("Quillomat")},
                              {QStringLiteral("pcUrl"), m_service.url(packageRequestPath)}};
    QCOMPARE(started.mid(3),
             (QStringList{QStringLiteral("{\"macName\":\"Quillomat\",\"pcUrl\":\"") +
                              m_service.url(packageRequestPath) + QStringLiteral("\"}"),
                          launcher.program(), m_service.url(logPath),
                          QStringLiteral("type=2&collectionName=Quillomat&originVersion=V1.0.0"
                                         "&equipmentId=") +
                              equipmentId()}));
    QCOMPARE(QJsonDocument::fromJson(started.value(3).toUtf8()).object(), request);

    // The copy sits in a folder only this user can enter, runnable by its owner alone.
    struct stat folder
    {
    };
    struct stat copy
    {
    };
    QCOMPARE(::lstat(QFile::encodeName(QFileInfo(updaterCopy).path()).constData(), &folder), 0);
    QCOMPARE(::lstat(QFile::encodeName(updaterCopy).constData(), &copy), 0);
    QVERIFY(S_ISDIR(folder.st_mode));
    QCOMPARE(folder.st_uid, ::getuid());
    QCOMPARE(folder.st_mode & 07777, mode_t(0700));
    QCOMPARE(copy.st_mode & 07777, mode_t(0700));
    QCOMPARE(readAll(updaterCopy),
             readAll(testpaths::binaryDir() + QStringLiteral("/bin/UpgradeSoftware.exe")));

    // closeapp: the launcher hides and ends about three seconds later, with code 0.
    QVERIFY(launcher.process().waitForFinished(kStepTimeoutMs));
    QCOMPARE(launcher.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.process().exitCode(), 0);
    QVERIFY2(launcher.output().contains(QLatin1String("close windows")),
             qPrintable(launcher.output()));
    QVERIFY2(sinceHandOver.elapsed() >= 2000, qPrintable(QString::number(sinceHandOver.elapsed())));

    // The updater fetched the package, reported it, replaced the launcher and started the new one.
    QTRY_VERIFY2_WITH_TIMEOUT(UpdatePackage::recordedStarts(m_record) ==
                                  QStringList{QStringLiteral("new ") + launcher.program()},
                              qPrintable(launcher.output()), 60000);
    QCOMPARE(readAll(launcher.program()), newLauncher);
    const QList<ServiceStandIn::Request> posts = m_service.requestsTo(logPath);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().body, started.value(6).toUtf8());
    QCOMPARE(m_service.requestsTo(packageRequestPath).size(), 1);

    // And the updater quits by itself.
    const qint64 updaterPid = started.value(1).toLongLong();
    QTRY_VERIFY_WITH_TIMEOUT(processGone(updaterPid), kStepTimeoutMs);
}

QTEST_GUILESS_MAIN(SelfUpdateTest)
#include "tst_selfupdate.moc"
