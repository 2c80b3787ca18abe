/*
 * Runs the launcher as a child process inside a throwaway environment: home, config, data and an
 * owner-only runtime folder under m_dir, test plugins with the uiprobe plugin loaded, and a probe
 * log path. The child can be started directly, under the unit simulator, or under a minimal ptrace
 * tracer. start() and startWithUnits() copy m_env into the process, so setLanguage and
 * shareRuntimeFolderWith must be called before them. records() and waitForRecord() read back what
 * the probe plugin logged.
 */
#include "tests/support/launcherprocess.h"

#include "tests/support/probelog.h"
#include "tests/support/testpaths.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTest>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

LauncherProcess::LauncherProcess() : m_env(QProcessEnvironment::systemEnvironment())
{
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    m_env.insert(QStringLiteral("HOME"), home);
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    const QString runtime = m_dir.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    // Owner-only, because a runtime folder open to others is not used as the private folder that
    // holds the instance lock.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    m_env.insert(QStringLiteral("QT_PLUGIN_PATH"),
                 testpaths::binaryDir() + QStringLiteral("/testplugins"));
    // Makes Qt in the launcher load the "uiprobe" generic plugin from the testplugins folder named
    // in QT_PLUGIN_PATH.
    m_env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("uiprobe"));
    // This is the same path that records() and waitForRecord() read from.
    m_env.insert(QStringLiteral("QUILLOMAT_PROBE_LOG"),
                 m_dir.filePath(QStringLiteral("probe.log")));
#ifndef Q_OS_WIN
    // Windows always has a desktop to put the window on, and its tests look at the real window.
    if (!m_env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#endif
    // The child's stderr goes straight to the test's stderr, while stdout stays with m_process.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

LauncherProcess::~LauncherProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        // The unit simulator passes a termination on to the launcher it runs; a kill would leave
        // that launcher behind, holding the instance guard.
        m_process.terminate();
        // Waits up to 5 s for a clean exit, then kills; the second wait reaps the killed process.
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString LauncherProcess::launcherPath()
{
    return testpaths::binaryDir() + QStringLiteral("/bin/Quillomat.exe");
}

void LauncherProcess::setLanguage(const QString &lang)
{
    m_env.insert(QStringLiteral("LANG"), lang);
    m_env.insert(QStringLiteral("LC_ALL"), lang);
}

QString LauncherProcess::runtimeFolder() const
{
    return m_env.value(QStringLiteral("XDG_RUNTIME_DIR"));
}

// Makes two launchers meet the same instance lock; it only has an effect if called before start.
void LauncherProcess::shareRuntimeFolderWith(const LauncherProcess &other)
{
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), other.runtimeFolder());
}

bool LauncherProcess::start()
{
    m_process.setProcessEnvironment(m_env);
    m_process.start(launcherPath(), QStringList());
    return m_process.waitForStarted(10000);
}

// For example, units {"A","B"} and unplugged {"C"} give "--unit A --unit B --unplugged C --
// <launcherPath>"; the simulator is the child here, not the launcher.
bool LauncherProcess::startWithUnits(const QStringList &units, const QStringList &unplugged)
{
    QStringList arguments;
    for (const QString &unit : units)
        arguments << QStringLiteral("--unit") << unit;
    for (const QString &n : unplugged)
        arguments << QStringLiteral("--unplugged") << n;
    arguments << QStringLiteral("--") << launcherPath();
    m_process.setProcessEnvironment(m_env);
    m_process.start(testpaths::binaryDir() + QStringLiteral("/bin/quillomat-unitsim"), arguments);
    return m_process.waitForStarted(10000);
}

// Writes the command as one newline-terminated line to the child's standard input and waits up to
// 5 s for it to be written.
void LauncherProcess::sendUnitCommand(const QString &command)
{
    m_process.write(command.toUtf8() + '\n');
    m_process.waitForBytesWritten(5000);
}

// Bypasses m_process entirely, so isRunning(), exitCode() and waitForFinished() say nothing about
// this run. It returns true and sets *exitCode only when the child exits normally within
// timeoutMs.
bool LauncherProcess::startTraced(int *exitCode, int timeoutMs)
{
#ifdef Q_OS_WIN
    // Tracing here is ptrace's; a Windows debugger loop is not part of these fixtures.
    Q_UNUSED(exitCode)
    Q_UNUSED(timeoutMs)
    qWarning() << "startTraced: no tracer on Windows";
    return false;
#else
    const QByteArray program = QFile::encodeName(launcherPath());
    // The byte arrays own the strings that envp points into, so they must stay alive until execve.
    // They are built before fork, so the child does not need to allocate.
    QList<QByteArray> envStore;
    for (const QString &entry : m_env.toStringList())
        envStore << entry.toLocal8Bit();
    QVector<char *> envp;
    for (QByteArray &e : envStore)
        envp << e.data();
    envp << nullptr;

    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // PTRACE_TRACEME makes the child stop with SIGTRAP at execve, so the parent becomes its
        // tracer from the first instruction.
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        char *argv[] = {const_cast<char *>(program.constData()), nullptr};
        execve(program.constData(), argv, envp.data());
        _exit(127);
    }
    // Act as a minimal tracer: pass every stop on until the child exits.
    QDeadlineTimer deadline(timeoutMs);
    int status = 0;
    while (!deadline.hasExpired()) {
        // Polls with WNOHANG so the deadline is checked, and qWait keeps the event loop turning
        // between polls.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) {
                *exitCode = WEXITSTATUS(status);
                return true;
            }
            // A child ended by a signal counts as failure.
            if (WIFSIGNALED(status))
                return false;
            if (WIFSTOPPED(status)) {
                // SIGTRAP stops come from tracing itself and are swallowed; any other stop signal
                // is delivered again on continue, so a SIGSEGV stop still ends the child with
                // SIGSEGV.
                const int sig = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
                ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(sig)));
            }
        } else {
            QTest::qWait(10);
        }
    }
    ::kill(pid, SIGKILL);
    // On timeout the child is killed and reaped, so no zombie is left behind.
    waitpid(pid, &status, 0);
    return false;
#endif
}

bool LauncherProcess::waitForFinished(int timeoutMs)
{
    return m_process.waitForFinished(timeoutMs);
}

void LauncherProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool LauncherProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

int LauncherProcess::exitCode() const
{
    return m_process.exitCode();
}

QList<QStringList> LauncherProcess::records() const
{
    return probelog::read(m_env.value(QStringLiteral("QUILLOMAT_PROBE_LOG")));
}

// Keeps the rows whose first field equals kind; value(0) gives an empty string for an empty row,
// so such a row only matches an empty kind.
QList<QStringList> LauncherProcess::records(const QString &kind) const
{
    QList<QStringList> out;
    for (const QStringList &r : records()) {
        if (r.value(0) == kind)
            out << r;
    }
    return out;
}

bool LauncherProcess::waitForRecord(const QString &kind, const QString &field, int timeoutMs) const
{
    return probelog::waitFor(m_env.value(QStringLiteral("QUILLOMAT_PROBE_LOG")), kind, field,
                             timeoutMs);
}
