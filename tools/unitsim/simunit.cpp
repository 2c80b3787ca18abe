/*
 * Models one simulated unit. Its node name and /sys paths follow from its number, and deviceRecord
 * writes them as umockdev records. On the data side, takeOutput cuts the program's writes into
 * 65-byte reports. answer parses each report and, depending on behaviour, queues 64-byte input
 * reports in pendingInput through queueFrame. UnitSimulator sends those reports to the program and
 * calls resetConnection when the node goes away.
 */
#include "tools/unitsim/simunit.h"

#include "tools/unitsim/simframe.h"

SimUnit::SimUnit(int number, const SimUnitConfig &unitConfig)
    : config(unitConfig), m_number(number), m_random(std::mt19937::result_type(0x5EED + number))
{
}

QString SimUnit::nodeName() const
{
    return QStringLiteral("hidraw%1").arg(m_number);
}

QString SimUnit::devicePath() const
{
    return QStringLiteral("/dev/") + nodeName();
}

QString SimUnit::usbSysPath() const
{
    // Ports count from 1: unit 0 sits at ".../usb1/1-1".
    return QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-%1").arg(m_number + 1);
}

QString SimUnit::hidrawSysPath() const
{
    // For unit 0 with the default numbers:
    // .../usb1/1-1/1-1:1.0/0003:0483:5750.0001/hidraw/hidraw0.
    return usbSysPath() + interfaceDir() + hidDir() + QStringLiteral("/hidraw/") + nodeName();
}

QStringList SimUnit::sysPathsDeepestFirst() const
{
    const QString interface = usbSysPath() + interfaceDir();
    return {hidrawSysPath(), interface + hidDir(), interface, usbSysPath()};
}

QString SimUnit::interfaceDir() const
{
    return QStringLiteral("/1-%1:1.0").arg(m_number + 1);
}

QString SimUnit::hidDir() const
{
    // Named like the kernel does: bus:vendor:product.instance, upper-case hex.
    return QStringLiteral("/0003:%1:%2.%3")
        .arg(hexDigits(config.vendorId, 4).toUpper(), hexDigits(config.productId, 4).toUpper(),
             hexDigits(quint32(m_number + 1), 4).toUpper());
}

QString SimUnit::hexDigits(quint32 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0'));
}

QByteArray SimUnit::deviceRecord() const
{
    // The records umockdev reads: P = path below /sys, E = uevent property, A = attribute.
    // Parents come first.
    const QString usb = usbSysPath().mid(int(qstrlen("/sys")));
    QString text;
    text += QStringLiteral("P: %1\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n").arg(usb);
    text += QStringLiteral("A: idVendor=%1\nA: idProduct=%2\nA: bcdDevice=%3\n")
                .arg(hexDigits(config.vendorId, 4), hexDigits(config.productId, 4),
                     hexDigits(config.versionNumber, 4));
    text += QStringLiteral("A: product=Simulated DSP unit\n\n");
    text += QStringLiteral(
                "P: %1\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceClass=03\n\n")
                .arg(usb + interfaceDir());
    // HID_ID pads the numbers to eight digits, e.g. 0003:00000483:00005750.
    text += QStringLiteral("P: %1\nE: SUBSYSTEM=hid\nE: HID_ID=0003:%2:%3\n\n")
                .arg(usb + interfaceDir() + hidDir(), hexDigits(config.vendorId, 8).toUpper(),
                     hexDigits(config.productId, 8).toUpper());
    // No "N:" line: umockdev would create the node as a pty of its own and refuse to create it
    // again after the unit was removed. The simulator links the node to its own pty instead.
    text += QStringLiteral("P: %1\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/%2\n\n")
                .arg(usb + interfaceDir() + hidDir() + QStringLiteral("/hidraw/") + nodeName(),
                     nodeName());
    return text.toUtf8();
}

int SimUnit::takeOutput(const char *bytes, int count)
{
    // The pty keeps no report boundaries: cut the stream into the 65-byte reports it was made of.
    m_partialOutput.append(bytes, count);
    int taken = 0;
    // Bytes short of a full report wait for more; 100 bytes give one report and keep 35.
    while (m_partialOutput.size() >= kOutputReportLength) {
        const QByteArray report = m_partialOutput.left(kOutputReportLength);
        m_partialOutput.remove(0, kOutputReportLength);
        receivedReports.append(report);
        answer(report);
        ++taken;
    }
    return taken;
}

void SimUnit::resetConnection()
{
    // Only forgets the descriptors; whoever calls this closes them first.
    pendingInput.clear();
    m_partialOutput.clear();
    masterFd = -1;
    probeFd = -1;
    ptyPath.clear();
    closeRequested = false;
}

void SimUnit::answer(const QByteArray &report)
{
    // The first byte is the report ID, and the frame is searched for in the 64 bytes after it.
    const SimFrame::Parsed request = SimFrame::parse(report.mid(1));
    if (!request.valid)
        return; // a real unit ignores what it cannot read
    // A Silent unit answers no request at all; a Stalled one still acknowledges requests other
    // than the identification query.
    if (behaviour == SimBehaviour::Silent)
        return;
    const bool identification =
        request.kind == SimFrame::kKindQuery && request.group == 9 && request.item == 4;
    if (!identification) {
        // Every other readable request gets an empty acknowledgement with the same group and item.
        queueFrame(SimFrame::encode(SimFrame::kKindAck, request.group, request.item, QByteArray()),
                   0);
        return;
    }
    switch (behaviour) {
    case SimBehaviour::Normal:
        queueFrame(SimFrame::versionReply(config.versionText), 0);
        break;
    case SimBehaviour::Silent:
    case SimBehaviour::Stalled:
        break;
    case SimBehaviour::Garbage: {
        QByteArray noise(kInputReportLength, '\0');
        for (char &byte : noise)
            byte = char(m_random() & 0xFF);
        pendingInput.push_back(noise);
        break;
    }
    case SimBehaviour::BadCheck: {
        QByteArray frame = SimFrame::versionReply(config.versionText);
        // Flipping every bit means the check byte can never match.
        frame[frame.size() - 2] = char(frame.at(frame.size() - 2) ^ 0xFF);
        queueFrame(frame, 0);
        break;
    }
    case SimBehaviour::SplitReply:
        // Late enough in the first report that only part of the frame fits.
        queueFrame(SimFrame::versionReply(config.versionText), kInputReportLength - 20);
        break;
    case SimBehaviour::WrongVersion:
        queueFrame(SimFrame::versionReply(QByteArray(kWrongVersionText)), 0);
        break;
    }
}

void SimUnit::queueFrame(const QByteArray &frame, int offsetInReport)
{
    // Each report is zero-padded to 64 bytes, including the last.
    QByteArray stream = QByteArray(offsetInReport, '\0') + frame;
    while (!stream.isEmpty()) {
        QByteArray report = stream.left(kInputReportLength);
        report.append(QByteArray(kInputReportLength - report.size(), '\0'));
        pendingInput.push_back(report);
        stream.remove(0, kInputReportLength);
    }
}
