/*
 * Streams pieces into a QSaveFile that is opened only when the first non-empty piece arrives or at
 * commit. The first failure sets m_failed and drops the staged file, and every later call then
 * returns false. Callers use expect, then append for each piece, then commit or discard.
 */
#include "online/stagedfilesink.h"

#include <QFileInfo>

StagedFileSink::StagedFileSink(const QString &destination, qint64 maxBytes)
    : m_destination(destination), m_file(destination), m_maxBytes(maxBytes)
{
}

bool StagedFileSink::expect(qint64 announcedBytes)
{
    // An unknown length (-1) never exceeds a non-negative cap. With a cap of 1000, an announced
    // 1001 is refused.
    if (!m_failed && announcedBytes > m_maxBytes) {
        m_tooLarge = true;
        fail(QStringLiteral("the answer announces %1 bytes, more than the %2 allowed")
                 .arg(announcedBytes)
                 .arg(m_maxBytes));
    }
    return !m_failed;
}

bool StagedFileSink::append(const QByteArray &data)
{
    // An empty piece opens no file and only reports the current state.
    if (m_failed || data.isEmpty())
        return !m_failed;
    // Checked before writing. With 900 bytes written, a 200-byte piece against a cap of 1000 gives
    // 1100 and is refused.
    if (m_written + data.size() > m_maxBytes) {
        m_tooLarge = true;
        fail(QStringLiteral("the answer is longer than the %1 bytes allowed").arg(m_maxBytes));
        return false;
    }
    if (!ensureOpen())
        return false;
    if (m_file.write(data) != data.size()) {
        fail(m_file.errorString());
        return false;
    }
    m_written += data.size();
    return true;
}

bool StagedFileSink::commit()
{
    // Opening here means an empty body still yields an empty file.
    if (m_failed || !ensureOpen())
        return false;
    if (!m_file.commit()) {
        fail(m_file.errorString());
        return false;
    }
    return true;
}

void StagedFileSink::discard()
{
    // A cancelled commit removes the staging file and leaves the destination as it was.
    if (m_file.isOpen()) {
        m_file.cancelWriting();
        m_file.commit();
    }
}

bool StagedFileSink::ensureOpen()
{
    if (m_file.isOpen())
        return true;
    // Only a regular file is ever replaced: a device node or anything else stays as it is.
    const QFileInfo existing(m_destination);
    if (existing.exists() && !existing.isFile()) {
        fail(QStringLiteral("%1 is not a regular file").arg(m_destination));
        return false;
    }
    if (!m_file.open(QIODevice::WriteOnly)) {
        fail(m_file.errorString());
        return false;
    }
    return true;
}

void StagedFileSink::fail(const QString &reason)
{
    m_failed = true;
    m_error = reason;
    // Discarding at once means a failed sink can never be committed later.
    discard();
}
