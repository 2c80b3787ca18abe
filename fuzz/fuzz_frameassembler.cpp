// libFuzzer target for the reply assembler: the input is a stream of input report data, cut into
// 64-byte reports. Every frame the assembler accepts must carry a correct end and check byte and
// the length it declares, and nothing may be collected past the receive buffer.

#include "device/frameassembler.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

void checkState(const FrameAssembler &assembler)
{
    if (assembler.collected() < 0 || assembler.collected() > FrameAssembler::kFrameCapacity)
        std::abort();
    if (assembler.declaredLength() > FrameAssembler::kFrameCapacity)
        std::abort();
}

void checkAcceptedFrame(const FrameAssembler &assembler)
{
    const int total = assembler.lastFrameLength();
    if (total < FrameAssembler::kMinFrameLength || total > FrameAssembler::kFrameCapacity)
        std::abort();
    const auto &frame = assembler.frame();
    if (frame[0] != 0xEE || frame[static_cast<std::size_t>(total - 1)] != 0xAA)
        std::abort();
    const int length =
        frame[FrameAssembler::kLengthIndex] | (frame[FrameAssembler::kLengthIndex + 1] << 8);
    if (length + FrameAssembler::kMinFrameLength != total)
        std::abort();
    quint8 check = 0;
    for (int i = 1; i <= total - 3; ++i)
        check ^= frame[static_cast<std::size_t>(i)];
    if (check != frame[static_cast<std::size_t>(total - 2)])
        std::abort();
}

void discardMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool quiet = (qInstallMessageHandler(discardMessages), true);
    Q_UNUSED(quiet);

    FrameAssembler assembler;
    for (std::size_t pos = 0; pos < size; pos += 64) {
        const int count = int(size - pos < 64 ? size - pos : 64);
        if (assembler.AssembleFrame(data + pos, count))
            checkAcceptedFrame(assembler);
        checkState(assembler);
    }
    return 0;
}
