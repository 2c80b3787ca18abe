#include "platform/instancelock.h"

#include <QSharedMemory>
#include <QSystemSemaphore>

// Windows names kernel objects per login session and frees them with their last handle, so the
// classic guard is sound here: a one-byte shared-memory segment named after the lock, created
// under a system semaphore so that two processes started at the same moment cannot both succeed.

namespace platform {

struct InstanceLock::Held
{
    explicit Held(const QString &key) : segment(key) {}
    QSharedMemory segment;
};

InstanceLock::InstanceLock(const QString &name) : m_name(name) {}

InstanceLock::~InstanceLock() = default;

InstanceLock::Outcome InstanceLock::tryAcquire()
{
    if (m_held)
        return Outcome::Acquired;
    m_error.clear();

    QSystemSemaphore serialiser(QStringLiteral("ProgramKey"), 1, QSystemSemaphore::Open);
    const bool serialised = serialiser.acquire();
    if (!serialised)
        m_error = QStringLiteral("semaphore unavailable: ") + serialiser.errorString() +
                  QStringLiteral("; ");

    std::unique_ptr<Held> held(new Held(m_name));
    const bool created = held->segment.create(1, QSharedMemory::ReadWrite);
    // Held only around the creation: a refused start must not delay later ones.
    if (serialised)
        serialiser.release();
    if (created) {
        m_error.clear();
        m_held = std::move(held);
        return Outcome::Acquired;
    }
    // Whatever kept the segment from being made, another instance is assumed to run, as the
    // program always has done here.
    m_error += held->segment.errorString();
    return Outcome::HeldElsewhere;
}

bool InstanceLock::isHeld() const
{
    return m_held != nullptr;
}

QString InstanceLock::errorString() const
{
    return m_error;
}

} // namespace platform
