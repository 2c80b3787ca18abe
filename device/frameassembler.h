#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>

// Collects the data bytes of input reports into one reply frame at a time: finds the three sync
// bytes and the start byte, reads the declared length, and checks end and check byte when the
// frame is complete. Its state persists from one report to the next and from one exchange to the
// next, so a reply cut short by a time-out is continued by the following reports. A plain value
// without I/O or threads: the worker holds one, and tests and the fuzz target drive it directly.
class FrameAssembler
{
public:
    // From the 0xEE byte to the end byte: at most 387 data bytes.
    static constexpr int kFrameCapacity = 400;
    // 0xEE, ten header bytes, check and end byte: a reply without data.
    static constexpr int kMinFrameLength = 13;
    // Indexes in the frame, which starts at its 0xEE byte (frame offset k + 3 is index k).
    static constexpr int kKindIndex = 1;
    static constexpr int kGroupIndex = 4;
    static constexpr int kItemIndex = 5;
    static constexpr int kLengthIndex = 9;
    static constexpr int kDataIndex = 11;

    // Takes the data bytes of one input report. True when they complete a frame whose end and
    // check bytes are right; frame() holds it then, until the next frame starts. Whatever
    // follows a frame's end byte in the same report is dropped; so is a frame with a wrong end or
    // check byte (false; the debug output says which).
    bool AssembleFrame(const quint8 *data, int count);

    // The frame collected so far, or the last complete one: from its 0xEE byte, zero past its end.
    const std::array<quint8, kFrameCapacity> &frame() const { return m_RecvFrame; }
    // The last complete frame, lastFrameLength() bytes, valid right after AssembleFrame() was
    // true or a frame was dropped.
    QByteArray lastFrame() const;
    int lastFrameLength() const { return m_RecvTotal; }

    bool inFrame() const { return m_InFrame; }
    int collected() const { return m_RecvFill; }
    // The length the frame being collected declares (from its 0xEE byte); 0 before it is known.
    int declaredLength() const { return m_InFrame ? m_RecvTotal : 0; }

private:
    enum class ByteResult
    {
        NeedMore,
        FrameComplete
    };

    ByteResult TakeByte(quint8 byte);
    void StartFrame();
    void DiscardFrame();
    bool CheckFrame();

    int m_SyncCount = 0;
    bool m_InFrame = false;
    std::array<quint8, kFrameCapacity> m_RecvFrame{};
    int m_RecvFill = 0;
    // Keeps the size of the last complete frame until the next frame starts.
    int m_RecvTotal = 0;
};
