#pragma once

#include "device/datacommunication.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class DemoReturn;
class HID_UsbTool;
class QTimer;

// Finds the unit, opens it, has a worker identify it and lets it go again; reacts to HID
// arrivals and removals. One device run at a time: a run never opens a device while the worker of
// the previous run is still alive. What the window should show goes out as launcher state codes.
class LauncherController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDelayedSearchMs = 1000;
    // How often a new run looks whether the previous worker has let go, and for how long.
    static constexpr int kReleasePollMs = 5;
    static constexpr int kReleaseWaitLimitMs = 10000;

    // windowHidden tells whether a model application is running in front of the launcher.
    LauncherController(HID_UsbTool &hid, std::function<bool()> windowHidden,
                       QObject *parent = nullptr);
    ~LauncherController() override;

    QTimer *connectTimer() const { return m_ConnectTimer; }
    DataCommunication *worker() const { return m_Worker; }

    void autoConnect(bool delayed);
    // The user asked for a new search: a unit that an application refused is tried again.
    void retrySearch();
    void tryConnect();
    void startWorker();
    void SLOT_USB_UnLink();
    void SLOT_ReSystemOver();

    void onDeviceArrival();
    void onDeviceRemoval(const QString &interfacePath);

    // The started application reported back ("close" or "not_support_model"); the window is
    // already shown again. tokenMatches: the message carried the token of the last start.
    void onApplicationClosed(bool tokenMatches);
    void onApplicationNotSupported();
    // "close" from a demonstration: back to what the window showed when its tile was clicked,
    // while that is still true; the unit's removal or arrival meanwhile rules as above.
    void onDemonstrationClosed(bool tokenMatches, const DemoReturn &demo);
    // The unit an application answered "not_support_model" for; empty when none is refused.
    QString refusedUnit() const { return m_refusedPath; }

    // Ends the current run (worker stopped before the flag is cleared) so that a new search may
    // start: never two workers at once.
    void abandonRun();

    // Set when the unit in use went away after an application was started; the launch clears it.
    bool m_UnitRemoved = false;
    // The unit in use went away and no unit was left; any arrival clears it.
    bool m_NoUnitLeft = false;

signals:
    void stateRequested(int code);

private:
    void connectWhenPreviousRunIsGone();
    void stopWorker();
    void finishRun(bool unitRemoved);

    HID_UsbTool &m_Hid;
    std::function<bool()> m_windowHidden;
    QPointer<DataCommunication> m_Worker;
    QTimer *m_ConnectTimer = nullptr;
    QTimer *m_releasePoll = nullptr;
    int m_releaseWaitedMs = 0;
    // Tells the signals of the current run from late ones of earlier runs.
    quint64 m_run = 0;
    // Interface path of the unit for which an application answered "not_support_model". The
    // search that follows that answer finds the same unit again; starting the same application
    // for it would only bring the same answer, over and over. A search that identifies it
    // shows "not supported" instead, until the user retries or a unit is plugged in or out.
    QString m_refusedPath;
};
