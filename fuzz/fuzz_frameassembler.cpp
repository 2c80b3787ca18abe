// libFuzzer target for the reply assembler: the input is a stream of input report data, cut into
// 64-byte reports. Every frame the assembler accepts must carry a correct end and check byte and
// the length it declares, and nothing may be collected past the receive buffer.

#include "device/datacommunication.h"
#include "device/modellist.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

class AssemblerProbe : public DataCommunication
{
public:
    bool feed(const std::uint8_t *data, std::size_t size)
    {
        platform::HidReport report{};
        for (std::size_t i = 0; i < size; ++i)
            report[i + 1] = data[i];
        return OnInputReport(report);
    }

    void checkState() const
    {
        if (m_RecvFill < 0 || m_RecvFill > kRecvFrameLen)
            std::abort();
        if (m_InFrame && m_RecvFill >= 11 && m_RecvTotal > kRecvFrameLen)
            std::abort();
    }

    // Called right after a report finished the exchange; only 'R' frames finish nothing, so a
    // finished exchange always stems from a frame that passed the checks.
    void checkAcceptedFrame() const
    {
        const int total = m_RecvTotal;
        if (total < 13 || total > kRecvFrameLen)
            std::abort();
        if (m_RecvFrame[0] != 0xEE || m_RecvFrame[static_cast<std::size_t>(total - 1)] != 0xAA)
            std::abort();
        if ((m_RecvFrame[9] | (m_RecvFrame[10] << 8)) + 13 != total)
            std::abort();
        quint8 check = 0;
        for (int i = 1; i <= total - 3; ++i)
            check ^= m_RecvFrame[static_cast<std::size_t>(i)];
        if (check != m_RecvFrame[static_cast<std::size_t>(total - 2)])
            std::abort();
    }
};

void discardMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

bool prepare()
{
    qInstallMessageHandler(discardMessages);
    ModelList::Record first;
    first.mcuVersion = QStringLiteral("DSP-A1xx");
    ModelList::Record second;
    second.mcuVersion = QStringLiteral("DSP-B2");
    ModelList::Replace({first, second});
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool prepared = prepare();
    Q_UNUSED(prepared);

    AssemblerProbe probe;
    probe.RequestSystemData();
    for (std::size_t pos = 0; pos < size; pos += 64) {
        const std::size_t count = size - pos < 64 ? size - pos : 64;
        if (probe.feed(data + pos, count))
            probe.checkAcceptedFrame();
        probe.checkState();
        if (DataCommunication::QueuedJobs().isEmpty())
            probe.RequestSystemData();
    }
    return 0;
}
