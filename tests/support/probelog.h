#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reads what the window probe (tests/app/uiprobe) appended to its log: one record a line, fields
// separated by tabs. Shared by the fixtures that start the launcher and the updater.
namespace probelog {

QList<QStringList> read(const QString &path);
// True once a record of that kind holding that field appears, false after the time limit.
bool waitFor(const QString &path, const QString &kind, const QString &field, int timeoutMs);

} // namespace probelog
