#pragma once

#include <QFutureWatcher>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class DownLoadFileHttps;

namespace Ui {
class MainWindow;
}

// The self-updater's window. It takes the four arguments the launcher hands over, downloads the
// new launcher package, reports the download, waits until the old launcher has ended, puts the
// new one in its place and starts it. Each failure shows the retry button.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Stores the argument list as received (program name first) and checks it.
    void setArguments(const QStringList &arguments);

    // Starts the package download when the arguments are usable; shown at once otherwise.
    void startDownload();

    // The user's download folder, fixed when the window is built.
    QString downloadFolder() const { return m_downloadFolder; }
    // Where the package is (being) saved: a name of the updater's own in the download folder.
    QString packagePath() const { return m_packagePath; }
    bool isValid() const { return m_valid; }
    bool unpacked() const { return m_unpacked; }

    // Delays between the steps, in ms: from start-up to the download, from a retry to the
    // download, from the finished download to unpacking, from the new launcher's start to quitting.
    static constexpr int startDelayMs = 2000;
    static constexpr int retryDelayMs = 1000;
    static constexpr int unpackDelayMs = 2000;
    static constexpr int quitDelayMs = 2000;

signals:
    void sigProgress(qreal progress);
    void sigDownloadFinished();
    void sigDownFailed();

public slots:
    void sltProgress(qreal progress);
    void sltDownloadFinished();
    void on_QBtn_retry_clicked();
    void SlotDownload_Failed();

private:
    bool checkArguments();
    void refuseArguments(const QString &why);
    bool reservePackagePath();
    bool waitForLauncherToEnd();
    void unpackAndRestart();
    void onLauncherStartFinished();
    void showUpdateFailure(const QString &hint);
    void showUnpackFailure();
    void applyStyles();

    Ui::MainWindow *ui;
    QStringList m_arguments;
    bool m_valid = false;
    QString m_name;
    QString m_packageUrl;
    QString m_packageFileName;
    QString m_downloadFolder;
    QString m_packagePath;
    QString m_oldProgram;
    QString m_logAddress;
    QString m_logBody;
    QString m_newProgram;
    bool m_unpacked = false;
    QPointer<DownLoadFileHttps> m_downloader;
    QFutureWatcher<bool> m_launcherStart;
};
