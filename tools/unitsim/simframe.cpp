/*
 * Builds and reads the frames the units and the launcher exchange. encode lays out a 14-byte
 * header, the data, a check byte and the end byte 0xAA. identificationQuery and versionReply are
 * fixed uses of it, and parse finds a frame in received bytes and checks it.
 */
#include "tools/unitsim/simframe.h"

QByteArray SimFrame::encode(quint8 kind, quint8 group, quint8 item, const QByteArray &data,
                            quint8 unitByte)
{
    QByteArray frame;
    frame.reserve(data.size() + kOverhead);
    frame.append(char(0x97)).append(char(0x97)).append(char(0x97)).append(char(0xEE));
    frame.append(char(kind)).append(char(unitByte)).append(char(0)).append(char(group));
    frame.append(char(item)).append(char(0)).append(char(0)).append(char(0));
    // The length field is little-endian, e.g. 300 data bytes give 0x2C 0x01.
    frame.append(char(data.size() & 0xFF)).append(char((data.size() >> 8) & 0xFF));
    frame.append(data);
    frame.append(char(0)); // check, filled below
    frame.append(char(0xAA));
    // Computed only once the frame is whole, since checkByte works from the frame's full size,
    // stopping before its last two bytes.
    frame[frame.size() - 2] = char(checkByte(frame));
    return frame;
}

QByteArray SimFrame::identificationQuery()
{
    return encode(kKindQuery, 9, 4, QByteArray(8, '\0'));
}

QByteArray SimFrame::versionReply(const QByteArray &versionText)
{
    QByteArray data = versionText.left(11);
    // Fills 16 data bytes: e.g. "V1.2" gives four text bytes followed by 12 zeros.
    data.append(QByteArray(16 - data.size(), '\0'));
    return encode(kKindSystemData, 9, 4, data);
}

quint8 SimFrame::checkByte(const QByteArray &frame)
{
    quint8 check = 0;
    // From the kind byte (offset 4) up to the byte before the check byte.
    for (int i = 4; i < frame.size() - 2; ++i)
        check ^= quint8(frame.at(i));
    return check;
}

SimFrame::Parsed SimFrame::parse(const QByteArray &bytes)
{
    Parsed parsed;
    const QByteArray sync = QByteArrayLiteral("\x97\x97\x97\xEE");
    const int start = bytes.indexOf(sync);
    // Without sync, or with fewer than 16 bytes from it, offset stays -1 and the result is
    // invalid.
    if (start < 0 || bytes.size() - start < kOverhead)
        return parsed;
    parsed.offset = start;
    const QByteArray tail = bytes.mid(start);
    const int length = quint8(tail.at(12)) | (quint8(tail.at(13)) << 8);
    // A length reaching past the buffer leaves valid false but offset set, showing that a frame
    // has begun.
    if (tail.size() < length + kOverhead)
        return parsed;
    const QByteArray frame = tail.left(length + kOverhead);
    parsed.kind = quint8(frame.at(4));
    parsed.group = quint8(frame.at(7));
    parsed.item = quint8(frame.at(8));
    parsed.data = frame.mid(14, length);
    parsed.valid = quint8(frame.at(frame.size() - 1)) == 0xAA &&
                   quint8(frame.at(frame.size() - 2)) == checkByte(frame);
    return parsed;
}
