#pragma once

#include "platform/hidtransport.h"

#include <QByteArray>
#include <QObject>

#include <array>

// Builds request frames from the header template and cuts a frame into output reports.
//
// Frame layout: 97 97 97 EE, kind, unit byte, P4, group, item, P3, 0, 0, data length L (little
// endian), L data bytes, XOR check of the bytes from the kind through the last data byte, AA.
class BufDataProce : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHeadLen = 14;
    static constexpr int kSendBufLen = 416;
    static constexpr int kReportDataLen = platform::kHidReportLength - 1;

    static constexpr quint8 kSyncByte = 0x97;
    static constexpr quint8 kStartByte = 0xEE;
    static constexpr quint8 kEndByte = 0xAA;

    // Offsets 0 to 13 of the next request. Bytes 0 to 3 are set when a worker is created, the
    // rest by each request just before BuildFrame. Written and read under the job queue's lock.
    static std::array<quint8, kHeadLen> m_SendHead;

    explicit BufDataProce(QObject *parent = nullptr);

    // XOR of the bytes from the kind through the last data byte.
    static quint8 CheckByte(const quint8 *frame, int dataLen);

    // A complete request frame (L + 16 bytes) from the current header template.
    QByteArray BuildFrame() const;

    // Takes the first n bytes of job as the frame to send. Refused (nothing to send afterwards)
    // when the job is shorter than n or does not fit the send buffer.
    bool LoadJob(const QByteArray &job, int n);

    // Fills outReport with report ID 0 and the next (up to) 64 frame bytes, zero-padded; false
    // once the whole frame has been handed out.
    bool NextReport(platform::HidReport &outReport);

signals:
    void sendSYSData(int);
    void delPGGroup(int);
    void sendMusicData(int, int);
    void sendOutputData(int, int);
    void sendPresetFile();
    void getAllUserProgrom();
    void setConfigFlg(int);
    void setDownMCUPreset();
    void setUpMCUPreset();

private:
    std::array<quint8, kSendBufLen> m_SendBuf{};
    int m_SendPos = 0;
    int m_SendLen = 0;
};
