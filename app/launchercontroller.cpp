#include "app/launchercontroller.h"

#include "app/demoreturn.h"
#include "common/launcherstate.h"
#include "device/datacommunication.h"
#include "device/deviceidentity.h"
#include "device/hidusbtool.h"

#include <QDebug>
#include <QTimer>

LauncherController::LauncherController(HID_UsbTool &hid, std::function<bool()> windowHidden,
                                       QObject *parent)
    : QObject(parent), m_Hid(hid), m_windowHidden(std::move(windowHidden)),
      m_ConnectTimer(new QTimer(this)), m_releasePoll(new QTimer(this))
{
    m_ConnectTimer->setInterval(kDelayedSearchMs);
    connect(m_ConnectTimer, &QTimer::timeout, this, [this] {
        m_ConnectTimer->stop();
        tryConnect();
    });
    m_releasePoll->setInterval(kReleasePollMs);
    connect(m_releasePoll, &QTimer::timeout, this,
            &LauncherController::connectWhenPreviousRunIsGone);
}

LauncherController::~LauncherController()
{
    // Closing the launcher mid-run lets the unit go like the end of a run would.
    if (HID_UsbTool::m_WorkerActive) {
        stopWorker();
        m_Hid.CloseUSB();
    }
}

void LauncherController::autoConnect(bool delayed)
{
    const bool hidden = m_windowHidden();
    qDebug() << "auto connect dsp~~~~~~~~~~~~~" << hidden;
    if (hidden || HID_UsbTool::m_WorkerActive)
        return;
    HID_UsbTool::m_DeviceIndex = 0;
    emit stateRequested(LauncherState::Detecting);
    if (delayed)
        m_ConnectTimer->start();
    else
        tryConnect();
}

void LauncherController::retrySearch()
{
    m_refusedPath.clear();
    autoConnect(true);
}

void LauncherController::tryConnect()
{
    if (m_releasePoll->isActive())
        return; // a search is already waiting for the previous run to let go
    m_releaseWaitedMs = 0;
    connectWhenPreviousRunIsGone();
}

void LauncherController::connectWhenPreviousRunIsGone()
{
    if (HID_UsbTool::IsPreviousLinkHeld() || DataCommunication::LiveWorkerCount() > 0) {
        // The previous worker's wait was cancelled; it leaves its I/O within moments.
        if (m_releaseWaitedMs == 0)
            qDebug() << "waiting for the previous device run to let go: link held"
                     << HID_UsbTool::IsPreviousLinkHeld() << "workers"
                     << DataCommunication::LiveWorkerCount();
        if (m_releaseWaitedMs < kReleaseWaitLimitMs) {
            m_releaseWaitedMs += kReleasePollMs;
            if (!m_releasePoll->isActive())
                m_releasePoll->start();
            return;
        }
        qWarning() << "the previous device run did not end; no new run is started";
        m_releasePoll->stop();
        emit stateRequested(LauncherState::NoUnit);
        return;
    }
    m_releasePoll->stop();
    if (m_Hid.ConnectUSB())
        startWorker();
    else
        emit stateRequested(LauncherState::NoUnit);
}

void LauncherController::startWorker()
{
    HID_UsbTool::m_WorkerActive = true;
    auto *worker = new DataCommunication;
    m_Worker = worker;
    const quint64 run = ++m_run;
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &DataCommunication::USB_Closed, this, [this, run] {
        if (run == m_run)
            SLOT_USB_UnLink();
        else
            qDebug() << "USB_Closed of an earlier device run ignored";
    });
    connect(worker, &DataCommunication::readSysDataOver, this, [this, run] {
        if (run == m_run)
            SLOT_ReSystemOver();
        else
            qDebug() << "readSysDataOver of an earlier device run ignored";
    });
    worker->RequestSystemData();
    worker->start();
}

void LauncherController::SLOT_ReSystemOver()
{
    // A reply that carried no model (the serial number) ends the run like an unknown unit does;
    // it never announces the model of an earlier identification.
    const bool refused = DeviceIdentity::m_ModelIdentified && !m_refusedPath.isEmpty() &&
                         HID_UsbTool::m_DevicePath.toLower() == m_refusedPath.toLower();
    if (DeviceIdentity::m_ModelIdentified && !refused)
        emit stateRequested(LauncherState::Identified);
    SLOT_USB_UnLink();
    if (refused) {
        qDebug() << "its application answered not_support_model for this unit; not started again"
                 << m_refusedPath;
        emit stateRequested(LauncherState::NotSupported);
    }
}

void LauncherController::SLOT_USB_UnLink()
{
    finishRun(false);
}

void LauncherController::finishRun(bool unitRemoved)
{
    if (!HID_UsbTool::m_WorkerActive)
        return;
    stopWorker();
    m_Hid.CloseUSB();
    if (DeviceIdentity::m_ModelIdentified)
        return;
    if (unitRemoved) {
        // The unit went away in the middle of its identification: nothing is left to try.
        emit stateRequested(LauncherState::NoUnit);
        return;
    }
    if (!m_Hid.FindUSBDevice()) {
        // The unit went away while it was being asked (its removal notice may come later).
        HID_UsbTool::m_DeviceIndex = 0;
        emit stateRequested(LauncherState::NoUnit);
        return;
    }
    const int listed = HID_UsbTool::m_DeviceList.size();
    if (listed > 1)
        ++HID_UsbTool::m_DeviceIndex;
    qDebug() << "~~~~~~~~~~~~~~~~~~~~~~" << HID_UsbTool::m_DeviceIndex << listed;
    // Compared with one less than the number of units, as the launcher always has: with two
    // units, a failure on the first ends the search.
    if (HID_UsbTool::m_DeviceIndex < listed - 1) {
        tryConnect();
    } else {
        HID_UsbTool::m_DeviceIndex = 0;
        emit stateRequested(LauncherState::NotSupported);
    }
}

void LauncherController::stopWorker()
{
    if (m_Worker && m_Worker->isRunning())
        m_Worker->StopWorker();
}

void LauncherController::abandonRun()
{
    stopWorker();
    ++m_run; // whatever that worker still reports belongs to no run
    // An open unit keeps its claim record, which would keep the next search off it.
    if (HID_UsbTool::m_DeviceOpen)
        m_Hid.CloseUSB();

    HID_UsbTool::m_WorkerActive = false;
}

void LauncherController::onDeviceArrival()
{
    m_refusedPath.clear(); // a unit plugged in (again) is given its application afresh
    if (!HID_UsbTool::m_WorkerActive)
        autoConnect(false);
    m_NoUnitLeft = false;
}

void LauncherController::onDeviceRemoval(const QString &interfacePath)
{
    qDebug() << "DevPathName" << interfacePath << HID_UsbTool::m_DevicePath;
    if (interfacePath.toLower() == m_refusedPath.toLower())
        m_refusedPath.clear();
    if (interfacePath.toLower() != HID_UsbTool::m_DevicePath.toLower())
        return; // not the unit in use
    m_UnitRemoved = true;
    m_Hid.FindUSBDevice();
    if (HID_UsbTool::m_DeviceList.isEmpty()) {
        m_NoUnitLeft = true;
        emit stateRequested(LauncherState::NoUnit);
    } else {
        abandonRun();
        autoConnect(true);
    }
    if (HID_UsbTool::m_WorkerActive) {
        qDebug() << "device out!!!";
        HID_UsbTool::m_DeviceIndex = 0;
        finishRun(true);
        HID_UsbTool::m_DevicePath.clear();
    }
}

void LauncherController::onApplicationClosed(bool tokenMatches)
{
    m_Hid.FindUSBDevice();
    if (HID_UsbTool::m_DeviceList.isEmpty() && m_NoUnitLeft) {
        emit stateRequested(LauncherState::NoUnit);
    } else if (tokenMatches && !m_UnitRemoved) {
        emit stateRequested(LauncherState::CurrentModel);
    } else {
        abandonRun();
        autoConnect(true);
    }
}

void LauncherController::onDemonstrationClosed(bool tokenMatches, const DemoReturn &demo)
{
    m_Hid.FindUSBDevice();
    const bool listed = !HID_UsbTool::m_DeviceList.isEmpty();
    const DemoReturn::Back back = demo.back(listed);
    // The tile made its model the current one; the unit's is the one to name again.
    DeviceIdentity::m_ModelIndex = back.modelIndex;
    if (!listed && m_NoUnitLeft) {
        emit stateRequested(LauncherState::NoUnit);
    } else if (tokenMatches && !m_UnitRemoved && !back.search) {
        emit stateRequested(back.state);
    } else {
        abandonRun();
        autoConnect(true);
    }
}

void LauncherController::onApplicationNotSupported()
{
    if (!HID_UsbTool::m_DevicePath.isEmpty())
        m_refusedPath = HID_UsbTool::m_DevicePath;
    m_Hid.FindUSBDevice();
    if (HID_UsbTool::m_DeviceList.isEmpty() && m_NoUnitLeft) {
        emit stateRequested(LauncherState::NotSupported);
    } else {
        abandonRun();
        autoConnect(true);
    }
}
