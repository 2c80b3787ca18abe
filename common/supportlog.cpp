#include "common/supportlog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cstdio>

namespace {

// Enough to tell two machines apart in a support exchange, too little to be the identity.
constexpr int kIdentityCharactersKept = 6;

const char *kindOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "debug";
}

// Never destroyed: messages may come from static destructors after main() returned.
SupportLog *s_log = nullptr;
QtMessageHandler s_previousHandler = nullptr;

void logMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Standard error gets the same shortened text: a terminal's scroll-back is pasted into
    // reports too.
    const QString shortened = SupportLog::shortenIdentity(text);
    if (s_log)
        s_log->write(type, shortened);
    if (s_previousHandler)
        s_previousHandler(type, context, shortened);
}

} // namespace

SupportLog::SupportLog(const QString &folder, const QString &name, qint64 cap)
    : m_current(folder + QLatin1Char('/') + name + QStringLiteral(".log")),
      m_previous(folder + QLatin1Char('/') + name + QStringLiteral("-previous.log")), m_cap(cap)
{
    QDir().mkpath(folder);
}

QString SupportLog::shortenIdentity(const QString &text)
{
    static const QRegularExpression identity(QStringLiteral("(equipmentId=)([^&\\s\"']*)"));
    if (!text.contains(QLatin1String("equipmentId=")))
        return text;
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = identity.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(last, m.capturedEnd(1) - last);
        const QString value = m.captured(2);
        out += value.size() > kIdentityCharactersKept
                   ? value.left(kIdentityCharactersKept) + QStringLiteral("...")
                   : value;
        last = m.capturedEnd(2);
    }
    out += text.midRef(last);
    return out;
}

bool SupportLog::openCurrent()
{
    m_file.setFileName(m_current);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}

bool SupportLog::rotateIfNeeded(qint64 incoming)
{
    if (!m_file.isOpen() && !openCurrent())
        return false;
    // The size on disk, not what this process wrote: a refused second start appends too.
    const qint64 size = QFileInfo(m_current).size();
    if (size == 0 || size + incoming <= m_cap)
        return true;
    m_file.close();
    QFile::remove(m_previous);
    if (!QFile::rename(m_current, m_previous))
        QFile::remove(m_current); // never let the file grow past its cap
    return openCurrent();
}

bool SupportLog::write(QtMsgType type, const QString &text)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QString prefix =
        stamp + QLatin1Char(' ') + QLatin1String(kindOf(type)) + QLatin1Char(' ');
    QByteArray lines;
    for (const QString &line : shortenIdentity(text).split(QLatin1Char('\n')))
        lines += (prefix + line).toUtf8() + '\n';
    // A single message larger than the cap keeps its start.
    if (lines.size() > m_cap)
        lines = lines.left(int(m_cap - 1)) + '\n';

    QMutexLocker lock(&m_mutex);
    if (!rotateIfNeeded(lines.size())) {
        if (!m_failureReported) {
            m_failureReported = true;
            std::fprintf(stderr, "cannot write the support log %s: %s\n", qPrintable(m_current),
                         qPrintable(m_file.errorString()));
        }
        return false;
    }
    const bool written = m_file.write(lines) == lines.size();
    m_file.flush(); // a crash right after keeps the line
    return written;
}

QString SupportLog::install(const QString &folder, const QString &name)
{
    if (folder.isEmpty()) {
        std::fprintf(stderr,
                     "no folder for the support log: diagnostics go to standard error only\n");
        return QString();
    }
    s_log = new SupportLog(folder, name);
    s_previousHandler = qInstallMessageHandler(&logMessage);
    return s_log->currentPath();
}
