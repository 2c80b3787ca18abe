/*
 * Builds request frames from the shared header template and hands a loaded frame out in
 * report-sized slices. BuildFrame sizes the frame from the template's length field and appends the
 * check and end bytes. LoadJob copies a frame in and resets the cursor, which NextReport then
 * advances until the loaded length has been handed out.
 */
#include "device/bufdataproce.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

std::array<quint8, BufDataProce::kHeadLen> BufDataProce::m_SendHead{};

namespace {

constexpr int kLengthOffset = 12;
constexpr int kKindOffset = 4;

} // namespace

BufDataProce::BufDataProce(QObject *parent) : QObject(parent) {}

quint8 BufDataProce::CheckByte(const quint8 *frame, int dataLen)
{
    quint8 check = 0;
    for (int i = kKindOffset; i < kHeadLen + dataLen; ++i)
        check ^= frame[i];
    return check;
}

QByteArray BufDataProce::BuildFrame() const
{
    // Length is little-endian at offsets 12 and 13: bytes 0x10 and 0x01 give 272, so the frame is
    // 288 bytes.
    const int dataLen = m_SendHead[kLengthOffset] | (m_SendHead[kLengthOffset + 1] << 8);
    QByteArray frame(dataLen + kHeadLen + 2, '\0');
    auto *bytes = reinterpret_cast<quint8 *>(frame.data());
    std::copy(m_SendHead.cbegin(), m_SendHead.cend(), bytes);
    bytes[kHeadLen + dataLen] = CheckByte(bytes, dataLen);
    bytes[kHeadLen + dataLen + 1] = kEndByte;
    return frame;
}

bool BufDataProce::LoadJob(const QByteArray &job, int n)
{
    // Cleared before the checks, so a refused job leaves NextReport with nothing to send.
    m_SendPos = 0;
    m_SendLen = 0;
    if (n < 0 || n > job.size() || n > kSendBufLen) {
        qWarning() << "request of" << n << "bytes refused: the job holds" << job.size()
                   << "bytes and the send buffer" << kSendBufLen;
        return false;
    }
    std::memcpy(m_SendBuf.data(), job.constData(), static_cast<size_t>(n));
    m_SendLen = n;
    return true;
}

bool BufDataProce::NextReport(platform::HidReport &outReport)
{
    if (m_SendPos >= m_SendLen)
        return false;
    outReport.fill(0);
    const int count = std::min(kReportDataLen, m_SendLen - m_SendPos);
    std::memcpy(outReport.data() + 1, m_SendBuf.data() + m_SendPos, static_cast<size_t>(count));
    m_SendPos += count;
    return true;
}
