#pragma once

#include <QString>

#include <memory>

namespace platform {

// A named lock that one process holds for as long as the object lives, and that the operating
// system releases when the process ends in any way, so a crash never leaves it held. Processes of
// the same user (on Windows: of the same session) contend for a name; no other user can hold it
// or keep it from being taken. The launcher and the self-updater each take their own name.
class InstanceLock
{
public:
    enum class Outcome
    {
        Acquired,      // this object now holds the lock
        HeldElsewhere, // another live process of this user holds it
        Unavailable    // it could not be tried at all; errorString() says why
    };

    // name must be a plain file name (no path separators), e.g. the program's name.
    explicit InstanceLock(const QString &name);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Never blocks. Calling it again while the lock is held returns Acquired.
    Outcome tryAcquire();
    bool isHeld() const;
    // Why the last tryAcquire() did not return Acquired; empty otherwise.
    QString errorString() const;

private:
    struct Held; // the OS object that holds the lock; destroying it releases the lock
    QString m_name;
    QString m_error;
    std::unique_ptr<Held> m_held;
};

} // namespace platform
