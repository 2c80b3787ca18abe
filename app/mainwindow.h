#pragma once

#include <QList>
#include <QMainWindow>
#include <QStringList>

#include "device/hidusbtool.h"

class CheckUpgrade;
class QTimer;
class myPushButton;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void setUiState(int code);
    void setTilesDisabled(bool disabled);
    void openApplication(bool autolink);

    // The window's own style sheet, re-applied whenever the language changes.
    static QString windowStyleSheet();

signals:
    void sigProgress(qreal progress);
    void sigDownloadFinished();
    void sigDownFailed();

public slots:
    void RefreshUI();

private slots:
    void onCatalogueLoaded();
    void handOverToUpdater();

private:
    QString identifiedModelName() const;

    Ui::MainWindow *ui;
    HID_UsbTool m_Hid;
    CheckUpgrade *m_Check = nullptr;
    QTimer *m_ConnectTimer = nullptr;
    QTimer *m_WatchTimer = nullptr;
    QList<myPushButton *> m_tiles;
    bool m_LaunchMode = false;
    bool m_UnitRemoved = false;
    bool m_NoUnitLeft = false;
    QString m_RunningAppName;
    QString m_AppToken;
    QStringList m_DeclinedUpdates;
};
