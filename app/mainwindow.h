#pragma once

#include <QJsonObject>
#include <QList>
#include <QMainWindow>
#include <QStringList>

#include "app/demoreturn.h"
#include "app/storefolders.h"
#include "device/hidusbtool.h"

class AppMessageChannel;
class ApplicationStore;
class ApplicationLauncher;
class CheckUpgrade;
class DataCommunication;
class KeyboardFocus;
class LauncherController;
class ModelsPanel;
class QTimer;
class myPushButton;

namespace Ui {
class MainWindow;
}

// The launcher's only window. It keeps the form and the names the rest of the program knows it
// by, and hands the work to the pieces: the controller (unit search and identification), the
// models panel, the application store and the launch of model applications.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void setUiState(int code);
    void setTilesDisabled(bool disabled);
    void autoConnect(bool delayed);
    void tryConnect();
    void startWorker();
    void openApplication(bool autolink);
    void launchApplication(const QString &programPath, bool autolink, const QJsonObject &entry);

    // The window's own style sheet, re-applied whenever the language changes.
    static QString windowStyleSheet();
    // The window's background, as its style sheet names it.
    static QString backgroundImage();

signals:
    void sigProgress(qreal progress);
    void sigDownloadFinished();
    void sigDownFailed();
    // Every launcher state the window shows, as it shows it.
    void uiStateChanged(int code);

public slots:
    void RefreshUI();
    void on_QBtn_RetryLink_clicked();
    void SLOT_USB_UnLink();
    void SLOT_ReSystemOver();
    void Slot_DemoList_Clicked();
    void Slot_CheckThisHideShow();
    void sltProgress(qreal fraction);
    void sltDownloadFinished();
    void SlotDownload_Failed();
    void Extrall_ZIPFile();
    void BuildModelTiles();

    // The operating system's notifications, whichever way the platform delivers them.
    void handleDeviceArrival();
    void handleDeviceRemoval(const QString &interfacePath);
    void handleApplicationMessage(const QByteArray &payload);

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
    void wheelEvent(QWheelEvent *event) override;

private slots:
    void handOverToUpdater();

private:
    QString identifiedModelName() const;
    void comeBack();

    Ui::MainWindow *ui;
    HID_UsbTool m_Hid;
    CheckUpgrade *m_Check = nullptr;
    LauncherController *m_Controller = nullptr;
    ModelsPanel *m_Panel = nullptr;
    ApplicationLauncher *m_Launcher = nullptr;
    AppMessageChannel *m_Messages = nullptr;
    StoreFolders m_Store;
    ApplicationStore *m_AppStore = nullptr;
    DataCommunication *m_Worker = nullptr; // the current run's, owned by its thread
    QTimer *m_ConnectTimer = nullptr;
    QTimer *m_WatchTimer = nullptr;
    QList<myPushButton *> m_tiles;
    bool m_LaunchMode = false;
    QString m_RunningAppName;
    QString m_AppToken;
    QStringList m_DeclinedUpdates;
    DemoReturn m_demoReturn;
    KeyboardFocus *m_keys = nullptr;
};
