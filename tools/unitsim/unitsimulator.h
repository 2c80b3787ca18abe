#pragma once

#include "tools/unitsim/simunit.h"

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct _UMockdevTestbed;

// Simulated DSP units on a umockdev testbed: each unit is a USB device with a HID interface and a
// hidraw node whose far end this object holds and answers, on its own thread, so that a test can
// block in a read while the unit replies. Programs see the units only when they run with the
// umockdev preload (see PreloadRelauncher, programEnvironment()).
//
// The pty behind a node keeps no report boundaries, so a unit sends an input report only once
// the program has read the previous one; the program must read exactly one report per read.
//
// With QUILLOMAT_UNITSIM_PLAIN_PTY=1 in the environment there is no testbed: each unit is only its
// pty, devicePath() names the pty itself (/dev/pts/N), and the program's open, read, write, poll
// and close reach the kernel directly instead of passing through the preload, where sanitizers
// cannot see them. Nothing is listed or announced then (no enumeration, no hot-plug events).
class UnitSimulator
{
public:
    UnitSimulator();
    ~UnitSimulator();
    UnitSimulator(const UnitSimulator &) = delete;
    UnitSimulator &operator=(const UnitSimulator &) = delete;

    bool isValid() const;
    QString rootDir() const;

    // True when this process runs with the umockdev preload (so it sees the units itself).
    static bool preloadActive();
    // True when the environment asks for units on plain ptys (see above).
    static bool plainPtys();
    // The units can be reached from this process: through the preload, or as plain ptys.
    static bool reachable() { return preloadActive() || plainPtys(); }
    // The environment a child program needs to see the units (preload and testbed folder).
    QProcessEnvironment programEnvironment(
        const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment()) const;

    // Adds a unit, plugged unless told otherwise; returns its number (0, 1, ...).
    int addUnit(const SimUnitConfig &config, bool plugged = true);
    int unitCount() const;

    // Plugging announces the node with an "add" event; unplugging sends "remove", takes the
    // device away and hangs up the node, so a program waiting on it gets an error.
    bool plug(int unit);
    bool unplug(int unit);
    bool isPlugged(int unit) const;

    QString devicePath(int unit) const; // "/dev/hidraw<unit>", or the pty while plugged
    QString sysPath(int unit) const;    // the hidraw interface below the testbed's /sys
    SimUnitConfig config(int unit) const;

    void setBehaviour(int unit, SimBehaviour behaviour);
    void setVersionText(int unit, const QByteArray &text);
    // Gives everybody read/write access to the node, or nobody (a node the user may not open).
    bool setNodeAccessible(int unit, bool accessible);

    // Sends an input report of 64 bytes (shorter ones are zero-padded) after those already queued.
    void queueInputReport(int unit, const QByteArray &report);
    int pendingInputReports(int unit) const;

    // Every output report the program wrote to the unit, 65 bytes each (byte 0 the report ID).
    QList<QByteArray> receivedReports(int unit) const;
    void clearReceivedReports(int unit);

private:
    bool addToTestbed(const SimUnit &unit, const char *ptyName); // lock held
    void ioLoop();
    void wakeIoThread();
    void serviceUnit(SimUnit &unit);
    bool sendNextInput(SimUnit &unit);
    SimUnit *unitAt(int unit) const; // lock held

    const bool m_plainPtys;
    _UMockdevTestbed *m_testbed = nullptr;
    QString m_rootDir;
    mutable std::mutex m_mutex;
    std::condition_variable m_closed;
    std::vector<std::unique_ptr<SimUnit>> m_units;
    int m_wakeFd = -1;
    bool m_stopping = false;
    std::thread m_ioThread;
};
