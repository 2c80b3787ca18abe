#pragma once

#include "device/datacommunication.h"
#include "device/frameassembler.h"

#include <QByteArray>

// Input reports handed over one by one, as the read loop would: to a worker that is never
// started, or to a frame assembler alone. data: up to 64 report data bytes; the rest is zero.
namespace framefeeder {

inline platform::HidReport reportWith(const QByteArray &data)
{
    platform::HidReport report{};
    for (int i = 0; i < data.size() && i < BufDataProce::kReportDataLen; ++i)
        report[static_cast<size_t>(i + 1)] = static_cast<quint8>(data.at(i));
    return report;
}

inline bool feed(DataCommunication &worker, const QByteArray &data)
{
    platform::HidReport report = reportWith(data);
    return worker.OnInputReport(report);
}

inline bool feed(FrameAssembler &assembler, const QByteArray &data)
{
    const platform::HidReport report = reportWith(data);
    return assembler.AssembleFrame(report.data() + 1, BufDataProce::kReportDataLen);
}

} // namespace framefeeder
