#pragma once

#include <QByteArray>

// The unit's side of the frame format, written on its own so that tests can check the launcher's
// frame code against it: 97 97 97 EE, kind, unit byte, P4, group, item, P3, 0, 0, length (LE),
// data, XOR check over kind..data, AA.
class SimFrame
{
public:
    static constexpr quint8 kKindQuery = 0xA2;
    static constexpr quint8 kKindIdRequest = 0xA1;
    static constexpr quint8 kKindAck = 'Q';
    static constexpr quint8 kKindPartial = 'R';
    static constexpr quint8 kKindSystemData = 'S';
    static constexpr int kOverhead = 16; // frame bytes besides the data

    struct Parsed
    {
        bool valid = false; // sync, length, check and end byte all right
        int offset = -1;    // where the first 0x97 was found
        quint8 kind = 0;
        quint8 group = 0;
        quint8 item = 0;
        QByteArray data;
    };

    static QByteArray encode(quint8 kind, quint8 group, quint8 item, const QByteArray &data,
                             quint8 unitByte = 0x01);

    // The launcher's identification query: kind A2, group 9, item 4, eight zero data bytes.
    static QByteArray identificationQuery();

    // The unit's answer to it: kind 'S', group 9, item 4; the text in data bytes 0..10 (cut to 11
    // bytes, zero-padded), 16 data bytes in all.
    static QByteArray versionReply(const QByteArray &versionText);

    // The first frame that starts in `bytes` (three 0x97 then 0xEE) and fits in it.
    static Parsed parse(const QByteArray &bytes);

    static quint8 checkByte(const QByteArray &frame); // XOR over kind..last data byte
};
