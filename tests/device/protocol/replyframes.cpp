/*
 * Builds reply frames byte by byte in the unit's layout and cuts byte streams into 64-byte report
 * blocks. The helpers that spoil a frame overwrite its last two bytes, so they expect frame's
 * output with the check and end byte already in place.
 */
#include "tests/device/protocol/replyframes.h"

namespace replyframes {

QByteArray frame(char kind, int group, int item, const QByteArray &data, int declaredLen, int p3)
{
    // A negative declaredLen uses the real data length; any other value lets a frame declare a
    // length its data does not have.
    const int len = declaredLen < 0 ? data.size() : declaredLen;
    QByteArray f = QByteArray::fromHex("979797ee");
    f.append(kind);
    f.append('\x01');
    f.append('\0');
    f.append(static_cast<char>(group));
    f.append(static_cast<char>(item));
    f.append(static_cast<char>(p3));
    f.append(2, '\0');
    // The length goes out low byte first: 300 becomes 2C 01.
    f.append(static_cast<char>(len & 0xFF));
    f.append(static_cast<char>((len >> 8) & 0xFF));
    f.append(data);
    char check = 0;
    // The check is the XOR of every byte after the four-byte header, up to the last data byte.
    for (int i = 4; i < f.size(); ++i)
        check = static_cast<char>(check ^ f.at(i));
    f.append(check);
    f.append('\xAA');
    return f;
}

QByteArray withEndByte(QByteArray f, char end)
{
    f[f.size() - 1] = end;
    return f;
}

QByteArray withCheckByte(QByteArray f, char check)
{
    f[f.size() - 2] = check;
    return f;
}

QByteArray versionReply(const QByteArray &version, int dataLen)
{
    QByteArray data = version.left(dataLen);
    // Zero-fills up to dataLen; a longer version text has already been cut to dataLen.
    data.append(QByteArray(dataLen - data.size(), '\0'));
    return frame('S', 9, 4, data);
}

QList<QByteArray> reports(const QByteArray &stream)
{
    QList<QByteArray> out;
    for (int pos = 0; pos < stream.size(); pos += 64) {
        QByteArray block = stream.mid(pos, 64);
        // The last block is zero-padded to 64 bytes; an empty stream gives no blocks at all.
        block.append(QByteArray(64 - block.size(), '\0'));
        out.append(block);
    }
    return out;
}

} // namespace replyframes
