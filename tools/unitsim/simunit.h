#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <random>

// How a simulated unit answers the identification query.
enum class SimBehaviour
{
    Normal,       // one report holding the version reply
    Silent,       // reads requests, never answers
    Garbage,      // one report of random bytes instead of the reply
    BadCheck,     // the version reply with a wrong check byte
    SplitReply,   // the version reply starting late in one report and ending in the next
    WrongVersion, // a well-formed reply whose version text no catalogue names
    Stalled       // takes nothing from the node, so the program's writes back up once it is full
};

struct SimUnitConfig
{
    quint16 vendorId = 0x0483;
    quint16 productId = 0x5750;
    quint16 versionNumber = 0x0200;
    QByteArray versionText;
};

// One simulated unit: what it is, how it behaves, and its side of the node while plugged.
// Not thread-safe on its own; UnitSimulator guards every unit with its lock.
class SimUnit
{
public:
    static constexpr int kOutputReportLength = 65; // what the program writes: ID byte + 64
    static constexpr int kInputReportLength = 64;  // what the program reads from hidraw
    static constexpr const char *kWrongVersionText = "UNKNOWN-DSP";

    SimUnit(int number, const SimUnitConfig &config);

    int number() const { return m_number; } // 0-based; names the node hidraw<number>
    SimUnitConfig config;
    SimBehaviour behaviour = SimBehaviour::Normal;

    QString nodeName() const;                 // "hidraw<number>"
    QString devicePath() const;               // "/dev/hidraw<number>"
    QString usbSysPath() const;               // the USB device under the testbed's /sys
    QString hidrawSysPath() const;            // the hidraw interface under the testbed's /sys
    QStringList sysPathsDeepestFirst() const; // hidraw, HID device, USB interface, USB device
    QByteArray deviceRecord() const;          // the udev records of the device, for the testbed

    // Takes bytes the program wrote; answers each complete report. Returns the reports taken.
    int takeOutput(const char *bytes, int count);

    // Input reports waiting to go to the program, oldest first (each 64 bytes).
    std::deque<QByteArray> pendingInput;
    QList<QByteArray> receivedReports; // every report the program wrote, 65 bytes each

    // Plugged state: pty master (the unit's end) and a second handle on the program's end,
    // used only to see whether the program has read the previous report yet.
    int masterFd = -1;
    int probeFd = -1;
    QString ptyPath;
    bool closeRequested = false;

    void resetConnection();

private:
    QString interfaceDir() const;
    QString hidDir() const;
    static QString hexDigits(quint32 value, int width);
    void answer(const QByteArray &report);
    void queueFrame(const QByteArray &frame, int offsetInReport);

    int m_number;
    QByteArray m_partialOutput;
    std::mt19937 m_random;
};
