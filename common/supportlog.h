#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// The program's diagnostic lines kept on disk for support: a desktop start has no terminal, and
// what the debug output said is otherwise lost. Each line gets a time stamp and its kind; a file
// is capped, and when the next line would take it past the cap it becomes the previous file (the
// one before is dropped) and a new file begins, so the two never hold more than twice the cap.
// Download-log bodies carry the machine identity: only its first characters are kept.
class SupportLog
{
public:
    static constexpr qint64 kDefaultCap = 1024 * 1024;

    // <folder>/<name>.log and <folder>/<name>-previous.log; the folder is made when missing.
    SupportLog(const QString &folder, const QString &name, qint64 cap = kDefaultCap);

    QString currentPath() const { return m_current; }
    QString previousPath() const { return m_previous; }

    // Appends one stamped line (several for a text with line breaks); false when the file cannot
    // be written (the line is then lost for the file only).
    bool write(QtMsgType type, const QString &text);

    // The text as the file holds it: every "equipmentId=" value cut to its first characters.
    static QString shortenIdentity(const QString &text);

    // Sends every Qt message of the process to a log in <folder> as well; the message handler in
    // place before (standard error by default) still gets each one. An empty folder installs
    // nothing, with the reason on standard error. Returns the log file's path, or empty.
    static QString install(const QString &folder, const QString &name);

private:
    bool rotateIfNeeded(qint64 incoming);
    bool openCurrent();

    QString m_current;
    QString m_previous;
    qint64 m_cap;
    QFile m_file;
    QMutex m_mutex;
    bool m_failureReported = false;
};
