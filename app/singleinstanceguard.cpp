#include "app/singleinstanceguard.h"

#include "common/appglobals.h"
#include "platform/instancekey.h"

#include <QDebug>
#include <QSystemSemaphore>

SingleInstanceGuard::SingleInstanceGuard()
    : m_segment(platform::sessionScopedKey(AppGlobals::productName()))
{
}

bool SingleInstanceGuard::claim()
{
    QSystemSemaphore lock(platform::sessionScopedKey(QStringLiteral("ProgramKey")), 1,
                          QSystemSemaphore::Open);
    if (!lock.acquire())
        qWarning() << "single-instance semaphore unavailable:" << lock.errorString();

    platform::releaseStaleSharedMemory(m_segment.key());
    const bool created = m_segment.create(1, QSharedMemory::ReadWrite);
    if (!created)
        qDebug() << "another launcher holds the instance segment:" << m_segment.errorString();

    // Held only around the creation: a refusal box left open must not block later starts.
    lock.release();
    return created;
}

QString SingleInstanceGuard::refusalTitle(int languageCode)
{
    return languageCode == 2 ? QStringLiteral("提示") : QStringLiteral("Tip");
}

QString SingleInstanceGuard::refusalText(int languageCode)
{
    return languageCode == 2 ? QStringLiteral("应用运行中，请勿重复打开!")
                             : QStringLiteral("Program hasbeen running!");
}
