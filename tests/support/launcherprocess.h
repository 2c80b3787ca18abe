#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

// Starts the built launcher as a real process with the window probe loaded, and reads what the
// probe recorded (windows shown, message boxes with their title and text).
class LauncherProcess
{
public:
    LauncherProcess();
    ~LauncherProcess();

    static QString launcherPath();

    QProcessEnvironment &environment() { return m_env; }
    void setLanguage(const QString &lang); // e.g. "en_US.UTF-8"

    // Every launcher gets a private runtime folder (mode 0700) of its own, so that launchers of
    // different tests, or of helpers working side by side, never meet at the instance lock.
    // Launchers that must meet (a second start, a start after a crash) share one.
    QString runtimeFolder() const;
    void shareRuntimeFolderWith(const LauncherProcess &other);

    // Starts the launcher with PTRACE_TRACEME when traced is set; returns false if it did not run.
    bool start();
    bool startTraced(int *exitCode, int timeoutMs);
    // Starts the launcher inside quillomat-unitsim with these units (its --unit forms); unit
    // commands ("plug 1", ...) then go to sendUnitCommand.
    bool startWithUnits(const QStringList &units, const QStringList &unplugged = {});
    void sendUnitCommand(const QString &command);
    bool waitForFinished(int timeoutMs);
    void kill(); // SIGKILL, as a crash would
    bool isRunning() const;
    int exitCode() const;

    // Probe records, each split on tabs: {"shown", class, objectName, title} or
    // {"messagebox", title, text}.
    QList<QStringList> records() const;
    bool waitForRecord(const QString &kind, const QString &field, int timeoutMs) const;
    // Records of one kind, in order.
    QList<QStringList> records(const QString &kind) const;

private:
    QProcessEnvironment m_env;
    QTemporaryDir m_dir;
    QProcess m_process;
};
