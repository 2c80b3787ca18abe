#pragma once

#include "device/modellist.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <mutex>

#include <array>
#include <atomic>

// What the unit told us about itself. The worker thread writes these values and the GUI thread
// reads them after the signal that reports the result, so they are atomics (and the serial record
// is behind a lock) rather than relying on the signal alone for ordering.
class DeviceIdentity
{
public:
    static constexpr int kSerialRecordLen = 48;
    static constexpr int kVersionTextLen = 11;
    static constexpr int kVersionKeyLen = 8;

    // What the worker has to announce after a system-data reply.
    enum class Outcome
    {
        Ignored,      // an item this program does not use: handled, nothing to announce
        Identified,   // readSysDataOver
        NoMatch,      // USB_Closed
        SerialStored, // readSysDataOver
    };

    static std::atomic<bool> m_ModelIdentified;
    static std::atomic<int> m_ModelIndex;

    static QByteArray SerialRecord();
    static void ClearSerialRecord();

    // data: the reply's data area (the bytes after the length field), read at fixed positions
    // whatever length the frame declared; missing bytes count as zero.
    static Outcome ParseSystemData(int item, const QByteArray &data,
                                   const QVector<ModelList::Record> &models);

    // The version text held in the first data bytes: up to 11 bytes, ending at the first zero.
    static QString VersionText(const QByteArray &data);
    // Position of the first model whose MCU version contains the text's key, or -1.
    static int FindModel(const QString &versionText, const QVector<ModelList::Record> &models);

private:
    static Outcome Identify(const QByteArray &data, const QVector<ModelList::Record> &models);
    static Outcome StoreSerial(const QByteArray &data);

    static std::mutex s_SerialLock;
    static std::array<quint8, kSerialRecordLen> m_SerialRecord;
};
