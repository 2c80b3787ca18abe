/*
 * Both functions re-read the whole log on each call; waitFor checks at least once, then polls
 * every 20 ms through QTest::qWait, which keeps events flowing, until a record of that kind holds
 * the field in any position or the time runs out.
 */
#include "tests/support/probelog.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

namespace probelog {

QList<QStringList> read(const QString &path)
{
    QList<QStringList> out;
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (!line.isEmpty())
            out << QString::fromUtf8(line).split(QLatin1Char('\t'));
    }
    return out;
}

bool waitFor(const QString &path, const QString &kind, const QString &field, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        for (const QStringList &r : read(path)) {
            if (r.value(0) == kind && r.contains(field))
                return true;
        }
        QTest::qWait(20);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace probelog
