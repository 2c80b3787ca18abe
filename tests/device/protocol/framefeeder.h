#pragma once

#include "device/datacommunication.h"

#include <QByteArray>

// A worker that is never started: the tests hand it input reports one by one, as the read loop
// would, and look at its receive state.
class FrameFeeder : public DataCommunication
{
public:
    // data: up to 64 report data bytes; the rest of the report is zero.
    bool feed(const QByteArray &data)
    {
        platform::HidReport report{};
        for (int i = 0; i < data.size() && i < BufDataProce::kReportDataLen; ++i)
            report[static_cast<size_t>(i + 1)] = static_cast<quint8>(data.at(i));
        return OnInputReport(report);
    }

    bool inFrame() const { return m_InFrame; }
    int recvFill() const { return m_RecvFill; }
    int recvTotal() const { return m_RecvTotal; }
    // The last complete frame (from its 0xEE byte), valid right after feed() returned true or a
    // frame was dropped.
    QByteArray lastFrame() const
    {
        return QByteArray(reinterpret_cast<const char *>(m_RecvFrame.data()), m_RecvTotal);
    }
};
