#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Takes a fetched body piece by piece into a file beside its destination and moves it into
// place only when all of it was written. A refused or failed fetch leaves no file behind and
// never touches what the destination held before (a good cover stays good). Bodies above a cap
// are refused, so an answer of any size costs neither memory nor disk.
class StagedFileSink
{
public:
    StagedFileSink(const QString &destination, qint64 maxBytes);
    StagedFileSink(const StagedFileSink &) = delete;
    StagedFileSink &operator=(const StagedFileSink &) = delete;

    // Refuses at once when the announced length is above the cap. Unknown length: -1.
    bool expect(qint64 announcedBytes);
    // Writes the next piece; false once the sink has failed (too large, or a write failed).
    bool append(const QByteArray &data);
    // Puts the whole file in place (an empty body gives an empty file).
    bool commit();
    // Drops what was written so far.
    void discard();

    bool failed() const { return m_failed; }
    bool tooLarge() const { return m_tooLarge; }
    QString errorString() const { return m_error; }

private:
    bool ensureOpen();
    void fail(const QString &reason);

    QString m_destination;
    QSaveFile m_file;
    qint64 m_maxBytes;
    qint64 m_written = 0;
    bool m_failed = false;
    bool m_tooLarge = false;
    QString m_error;
};
