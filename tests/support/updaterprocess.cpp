/*
 * Runs the built updater as a child process in a sandbox of its own and lets tests watch it. The
 * constructor fills a private environment with a home, a download folder and a runtime folder
 * inside a temporary directory. It also loads the uiprobe plugin and points the probe's log and
 * answer files into that directory. The environment reaches the process only in start, so
 * setLanguage, shareRuntimeFolderWith, writeAnswers and edits through environment() must come
 * before start. Every output() call adds to m_output, and records() re-reads the probe log on each
 * call.
 */
#include "tests/support/updaterprocess.h"

#include "tests/support/probelog.h"
#include "tests/support/testpaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

UpdaterProcess::UpdaterProcess() : m_env(QProcessEnvironment::systemEnvironment())
{
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/Downloads"));
    m_runtime = m_dir.filePath(QStringLiteral("run"));
    QDir().mkpath(m_runtime);
    // Owner-only access matches what the XDG Base Directory rules require of XDG_RUNTIME_DIR.
    QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_env.insert(QStringLiteral("HOME"), home);
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    // The plugin path and QT_QPA_GENERIC_PLUGINS make the updater load uiprobe from the test
    // build, which uses the log, answer and watch settings below.
    m_env.insert(QStringLiteral("QT_PLUGIN_PATH"),
                 testpaths::binaryDir() + QStringLiteral("/testplugins"));
    m_env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("uiprobe"));
    m_env.insert(QStringLiteral("QUILLOMAT_PROBE_LOG"),
                 m_dir.filePath(QStringLiteral("probe.log")));
    m_env.insert(QStringLiteral("QUILLOMAT_PROBE_ANSWERS"),
                 m_dir.filePath(QStringLiteral("answers.txt")));
    m_env.insert(QStringLiteral("QUILLOMAT_PROBE_WATCH"),
                 QStringLiteral("label_model,label_download_tie,label_loadover,QBtn_retry"));
    // A platform already chosen in the caller's environment is kept; otherwise the updater runs
    // without a display.
    if (!m_env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    setLanguage(QStringLiteral("zh_CN.UTF-8"));
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

UpdaterProcess::~UpdaterProcess()
{
    // Makes sure no updater outlives the test object.
    kill();
}

QString UpdaterProcess::updaterPath()
{
    return testpaths::binaryDir() + QStringLiteral("/bin/UpgradeSoftware.exe");
}

void UpdaterProcess::setLanguage(const QString &lang)
{
    m_env.insert(QStringLiteral("LANG"), lang);
    m_env.insert(QStringLiteral("LC_ALL"), lang);
}

QString UpdaterProcess::downloadFolder() const
{
    // The platform's download folder for a user who named no other: $HOME/Downloads.
    return m_env.value(QStringLiteral("HOME")) + QStringLiteral("/Downloads");
}

QString UpdaterProcess::runtimeFolder() const
{
    return m_env.value(QStringLiteral("XDG_RUNTIME_DIR"));
}

void UpdaterProcess::shareRuntimeFolderWith(const UpdaterProcess &other)
{
    // Only the environment changes, so this must happen before start; both updaters then use one
    // runtime folder.
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), other.runtimeFolder());
}

void UpdaterProcess::writeAnswers(const QList<QPair<QString, QString>> &rules)
{
    QFile file(m_env.value(QStringLiteral("QUILLOMAT_PROBE_ANSWERS")));
    // If the file cannot be opened, no rules are written and nothing is reported; each rule
    // becomes one line, with piece and button separated by a tab.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const auto &rule : rules)
        file.write((rule.first + QLatin1Char('\t') + rule.second + QLatin1Char('\n')).toUtf8());
}

bool UpdaterProcess::start(const QStringList &arguments)
{
    m_process.setProcessEnvironment(m_env);
    m_process.start(updaterPath(), arguments);
    // False when the executable has not started within 10 seconds.
    return m_process.waitForStarted(10000);
}

bool UpdaterProcess::waitForFinished(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Polling in 50 ms slices and draining output on each one keeps m_output current while
    // waiting; the result is true only if the process ended before the deadline.
    while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        m_process.waitForFinished(50);
        output();
    }
    return m_process.state() == QProcess::NotRunning;
}

bool UpdaterProcess::isRunning() const
{
    // A process still in the Starting state counts as not running.
    return m_process.state() == QProcess::Running;
}

int UpdaterProcess::exitCode() const
{
    return m_process.exitCode();
}

QProcess::ExitStatus UpdaterProcess::exitStatus() const
{
    return m_process.exitStatus();
}

void UpdaterProcess::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString UpdaterProcess::output()
{
    // readAll empties the process buffer, so each call appends what arrived since the last one and
    // returns the whole text.
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output;
}

bool UpdaterProcess::waitForOutput(const QString &piece, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!output().contains(piece)) {
        if (deadline.hasExpired())
            return false;
        // Once the process has ended, no more output can come, so one last read decides.
        if (m_process.state() == QProcess::NotRunning)
            return output().contains(piece);
        m_process.waitForReadyRead(50);
    }
    return true;
}

QList<QStringList> UpdaterProcess::records() const
{
    return probelog::read(m_env.value(QStringLiteral("QUILLOMAT_PROBE_LOG")));
}

bool UpdaterProcess::waitForRecord(const QString &kind, const QString &field, int timeoutMs) const
{
    return probelog::waitFor(m_env.value(QStringLiteral("QUILLOMAT_PROBE_LOG")), kind, field,
                             timeoutMs);
}

QStringList UpdaterProcess::widgetState(const QString &objectName) const
{
    QStringList last;
    // The loop keeps the latest match: {"widget","label_model","0",""} followed by
    // {"widget","label_model","1","abc"} gives {"1","abc"}.
    for (const QStringList &r : records()) {
        if (r.value(0) == QLatin1String("widget") && r.value(1) == objectName)
            last = r.mid(2);
    }
    return last;
}

bool UpdaterProcess::waitForWidget(const QString &objectName, bool visible, const QString &text,
                                   int timeoutMs) const
{
    // The whole remainder of the record must equal {visible flag, text}, so a record with extra
    // fields never matches.
    const QStringList wanted{QLatin1String(visible ? "1" : "0"), text};
    QDeadlineTimer deadline(timeoutMs);
    // The do loop checks at least once, even with a zero timeout, and qWait keeps this process's
    // events flowing between reads.
    do {
        if (widgetState(objectName) == wanted)
            return true;
        QTest::qWait(20);
    } while (!deadline.hasExpired());
    return false;
}
