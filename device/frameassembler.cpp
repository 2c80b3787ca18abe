#include "device/frameassembler.h"

#include "device/bufdataproce.h"

#include <QDebug>

namespace {

constexpr int kSyncLen = 3;
// The bytes up to the length field: only then is the frame's size known.
constexpr int kHeaderLen = 11;

} // namespace

bool FrameAssembler::AssembleFrame(const quint8 *data, int count)
{
    for (int i = 0; i < count; ++i) {
        // Whatever follows the end byte in the same report is dropped.
        if (TakeByte(data[i]) == ByteResult::FrameComplete)
            return CheckFrame();
    }
    return false;
}

QByteArray FrameAssembler::lastFrame() const
{
    return QByteArray(reinterpret_cast<const char *>(m_RecvFrame.data()), m_RecvTotal);
}

FrameAssembler::ByteResult FrameAssembler::TakeByte(quint8 byte)
{
    if (!m_InFrame) {
        if (byte == BufDataProce::kSyncByte) {
            ++m_SyncCount;
        } else if (byte == BufDataProce::kStartByte && m_SyncCount == kSyncLen) {
            m_SyncCount = 0;
            StartFrame();
        } else {
            m_SyncCount = 0;
        }
        return ByteResult::NeedMore;
    }

    // Only the bytes the frame still lacks are stored, so nothing is ever written past the end
    // of the buffer, whatever the reports carry.
    m_RecvFrame[static_cast<size_t>(m_RecvFill++)] = byte;
    if (m_RecvFill == kHeaderLen) {
        const int dataLen = m_RecvFrame[kLengthIndex] | (m_RecvFrame[kLengthIndex + 1] << 8);
        m_RecvTotal = dataLen + kMinFrameLength;
        if (m_RecvTotal > kFrameCapacity) {
            qWarning() << "reply declares" << dataLen << "data bytes, more than a reply can hold;"
                       << "looking for the next frame";
            // The start we took may have been noise inside a real frame: look for a start again
            // in the bytes taken as this header.
            std::array<quint8, kHeaderLen - 1> header{};
            std::copy(m_RecvFrame.cbegin() + 1, m_RecvFrame.cbegin() + kHeaderLen, header.begin());
            DiscardFrame();
            for (quint8 b : header)
                TakeByte(b);
        }
        return ByteResult::NeedMore;
    }
    if (m_RecvFill > kHeaderLen && m_RecvFill == m_RecvTotal)
        return ByteResult::FrameComplete;
    return ByteResult::NeedMore;
}

void FrameAssembler::StartFrame()
{
    // Zeroed so that the fixed reply positions read zero, not an older frame, past a short reply.
    m_RecvFrame.fill(0);
    m_RecvFrame[0] = BufDataProce::kStartByte;
    m_RecvFill = 1;
    m_RecvTotal = 0;
    m_InFrame = true;
}

void FrameAssembler::DiscardFrame()
{
    m_RecvFill = 0;
    m_InFrame = false;
}

bool FrameAssembler::CheckFrame()
{
    const int total = m_RecvTotal;
    DiscardFrame();
    if (m_RecvFrame[static_cast<size_t>(total - 1)] != BufDataProce::kEndByte) {
        qDebug() << "reply dropped: wrong end byte";
        return false;
    }
    quint8 check = 0;
    for (int i = 1; i <= total - 3; ++i)
        check ^= m_RecvFrame[static_cast<size_t>(i)];
    if (check != m_RecvFrame[static_cast<size_t>(total - 2)]) {
        qDebug() << "reply dropped: wrong check byte";
        return false;
    }
    return true;
}
