#pragma once

#include <QSharedMemory>
#include <QString>

// Keeps a one-byte shared-memory segment for as long as this launcher runs; a second launcher
// of the same user fails to create it and refuses to start.
class SingleInstanceGuard
{
public:
    SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // True when this process now owns the segment.
    bool claim();

    static QString refusalTitle(int languageCode);
    static QString refusalText(int languageCode);

private:
    QSharedMemory m_segment;
};
