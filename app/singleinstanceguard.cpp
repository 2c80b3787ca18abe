/*
 * Holds the per-user instance lock, named after the product, for the guard's lifetime, and
 * supplies the refusal dialog's title and text: Chinese for the Chinese language code, English for
 * any other code.
 */
#include "app/singleinstanceguard.h"

#include "common/appglobals.h"

#include <QDebug>

SingleInstanceGuard::SingleInstanceGuard() : m_lock(AppGlobals::productName()) {}

bool SingleInstanceGuard::claim()
{
    switch (m_lock.tryAcquire()) {
    case platform::InstanceLock::Outcome::Acquired:
        return true;
    case platform::InstanceLock::Outcome::HeldElsewhere:
        qDebug() << "another launcher of this user is running" << m_lock.errorString();
        return false;
    // An unusable lock falls out of the switch to the warning below and lets the start go on.
    case platform::InstanceLock::Outcome::Unavailable:
        break;
    }
    qWarning() << "single-instance lock unavailable, starting without it:" << m_lock.errorString();
    return true;
}

QString SingleInstanceGuard::refusalTitle(int languageCode)
{
    return languageCode == AppGlobals::LanguageChinese ? QStringLiteral("提示")
                                                       : QStringLiteral("Tip");
}

QString SingleInstanceGuard::refusalText(int languageCode)
{
    return languageCode == AppGlobals::LanguageChinese ? QStringLiteral("应用运行中，请勿重复打开!")
                                                       : QStringLiteral("Program hasbeen running!");
}
