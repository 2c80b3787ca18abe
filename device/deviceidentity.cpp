/*
 * Turns the system-data replies that the worker hands over into the unit's identity.
 * ParseSystemData sends item 4 to Identify, which matches the version text against the supported
 * models and publishes the result, and item 18 to StoreSerial, which keeps a 48-byte serial
 * record. The record is shared with SerialRecord and ClearSerialRecord through s_SerialLock. Each
 * reply is read at fixed positions, so short data is zero-padded first.
 */
#include "device/deviceidentity.h"

#include <QDebug>
#include <mutex>

#include <algorithm>

namespace {

constexpr int kItemVersion = 4;
constexpr int kItemSerial = 18;
constexpr int kSerialTextOffset = 8;

// Bytes [0, len) of data, zero-padded when the reply carried fewer.
QByteArray fixedBytes(const QByteArray &data, int len)
{
    // Longer data is cut to len and shorter data is padded with zeros, so a 5-byte reply read as
    // 11 bytes gives the 5 bytes plus 6 zeros.
    QByteArray bytes = data.left(len);
    if (bytes.size() < len)
        bytes.append(QByteArray(len - bytes.size(), '\0'));
    return bytes;
}

QByteArray untilZero(const QByteArray &bytes)
{
    // With no zero byte the whole array is kept; "AB\0C" gives "AB".
    const int end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

} // namespace

std::atomic<bool> DeviceIdentity::m_ModelIdentified{false};
std::atomic<int> DeviceIdentity::m_ModelIndex{0};
std::mutex DeviceIdentity::s_SerialLock;
std::array<quint8, DeviceIdentity::kSerialRecordLen> DeviceIdentity::m_SerialRecord{};

QByteArray DeviceIdentity::SerialRecord()
{
    std::lock_guard<std::mutex> locker(s_SerialLock);
    return QByteArray(reinterpret_cast<const char *>(m_SerialRecord.data()), kSerialRecordLen);
}

void DeviceIdentity::ClearSerialRecord()
{
    std::lock_guard<std::mutex> locker(s_SerialLock);
    m_SerialRecord.fill(0);
}

QString DeviceIdentity::VersionText(const QByteArray &data)
{
    // Padding before the cut means a reply shorter than 11 bytes still yields text, and an empty
    // reply yields an empty string.
    return QString::fromUtf8(untilZero(fixedBytes(data, kVersionTextLen)));
}

int DeviceIdentity::FindModel(const QString &versionText, const QVector<ModelList::Record> &models)
{
    // An empty key is contained in every text, so an empty version picks the first model.
    const QString key = versionText.left(kVersionKeyLen);
    // The first model whose mcuVersion holds the 8-character key anywhere wins, compared
    // case-sensitively, so the order of models decides when several would match.
    for (int i = 0; i < models.size(); ++i) {
        if (models.at(i).mcuVersion.contains(key, Qt::CaseSensitive))
            return i;
    }
    return -1;
}

DeviceIdentity::Outcome DeviceIdentity::ParseSystemData(int item, const QByteArray &data,
                                                        const QVector<ModelList::Record> &models)
{
    // Items other than version and serial are answered with Ignored, so the worker announces
    // nothing for them.
    switch (item) {
    case kItemVersion:
        return Identify(data, models);
    case kItemSerial:
        return StoreSerial(data);
    default:
        return Outcome::Ignored;
    }
}

DeviceIdentity::Outcome DeviceIdentity::Identify(const QByteArray &data,
                                                 const QVector<ModelList::Record> &models)
{
    QString version = VersionText(data);
    qDebug().noquote() << "version----:" << version;

    const int index = FindModel(version, models);
    Outcome outcome;
    // A negative index means no model matched.
    if (index >= 0) {
        // The index is published before the flag, so whoever sees the flag sees the index.
        m_ModelIndex.store(index);
        m_ModelIdentified.store(true);
        qDebug() << "@@@@@@@  ModelIndex  @@@@@@" << index;
        outcome = Outcome::Identified;
    } else {
        qWarning().noquote() << "unit version" << version << "matches none of the" << models.size()
                             << "supported models";
        // On a failed match m_ModelIndex and the identified flag are left as they were; only the
        // logged text is emptied.
        version.clear();
        outcome = Outcome::NoMatch;
    }
    qDebug().noquote() << "version:::::" << version << m_ModelIndex.load();
    return outcome;
}

DeviceIdentity::Outcome DeviceIdentity::StoreSerial(const QByteArray &data)
{
    // The record is always 48 bytes: longer data is cut and shorter data is zero-padded.
    const QByteArray record = fixedBytes(data, kSerialRecordLen);
    {
        // Copying under the lock keeps SerialRecord from returning a record that is only partly
        // written.
        std::lock_guard<std::mutex> locker(s_SerialLock);
        std::copy(record.cbegin(), record.cend(), m_SerialRecord.begin());
    }
    // The serial text starts 8 bytes into the record and ends at its first zero. It is only
    // logged, and the outcome is SerialStored whatever it holds.
    const QByteArray serialText = untilZero(record.mid(kSerialTextOffset));
    qDebug().noquote() << "serial----:" << QString::fromUtf8(serialText);
    return Outcome::SerialStored;
}
