#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

// Starts the built self-updater (bin/UpgradeSoftware.exe) as a real process with the window
// probe loaded, a home, download and runtime folder of its own, and its debug output captured.
//
//   UpdaterProcess updater;
//   updater.writeAnswers({{"请关闭", "已关闭"}});  // how the probe answers message boxes
//   updater.start({json, oldProgram, logAddress, logBody});
//   updater.waitForRecord("messagebox", "非法操作", 15000);
class UpdaterProcess
{
public:
    UpdaterProcess();
    ~UpdaterProcess();

    static QString updaterPath();

    QProcessEnvironment &environment() { return m_env; }
    void setLanguage(const QString &lang);
    // The user's download folder as the updater sees it.
    QString downloadFolder() const;
    QString runtimeFolder() const;
    void shareRuntimeFolderWith(const UpdaterProcess &other);

    // Rules for the probe: a piece of a message box's title or text, and the button to click.
    void writeAnswers(const QList<QPair<QString, QString>> &rules);

    // Starts the updater with these arguments after the program name.
    bool start(const QStringList &arguments);
    bool waitForFinished(int timeoutMs);
    bool isRunning() const;
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;
    void kill();

    // Everything the updater printed so far (debug output included).
    QString output();
    bool waitForOutput(const QString &piece, int timeoutMs);

    // Probe records, as LauncherProcess reads them.
    QList<QStringList> records() const;
    bool waitForRecord(const QString &kind, const QString &field, int timeoutMs) const;
    // The last "widget" record of an object: {visible, text}; empty when none yet.
    QStringList widgetState(const QString &objectName) const;
    bool waitForWidget(const QString &objectName, bool visible, const QString &text,
                       int timeoutMs) const;

private:
    QProcessEnvironment m_env;
    QTemporaryDir m_dir;
    QString m_runtime;
    QProcess m_process;
    QString m_output;
};
