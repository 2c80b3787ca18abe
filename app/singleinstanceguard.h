#pragma once

#include "platform/instancelock.h"

#include <QString>

// One launcher per user: holds the launcher's instance lock for as long as this launcher runs,
// so that a second start of the same user refuses.
class SingleInstanceGuard
{
public:
    SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // False only when another launcher of this user runs. When the lock cannot be tried at all
    // (no private folder for it), the start goes on unguarded and the debug output says why:
    // refusing would let whatever broke the folder keep the user from working.
    bool claim();

    static QString refusalTitle(int languageCode);
    static QString refusalText(int languageCode);

private:
    platform::InstanceLock m_lock;
};
