/*
 * Starts a model application as a detached process and polls whether any catalogue application
 * still runs. launchApplication first calls findRunningApp with an empty name, which checks every
 * model of the model list snapshot against the running image names. Only when none runs does it
 * hash the entry into a token, prepare the program file and start it with title, mode and token.
 * After a successful start it records the pid and starts the shared watch timer.
 * checkThisHideShow, driven by that timer, stops it once no catalogue application is found.
 */
#include "app/applicationlauncher.h"

#include "common/appglobals.h"
#include "device/modellist.h"
#include "online/packagefilename.h"
#include "platform/processlist.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>

ApplicationLauncher::ApplicationLauncher(QTimer *watchTimer, QObject *parent)
    : QObject(parent), m_WatchTimer(watchTimer)
{
}

QString ApplicationLauncher::findRunningApp(const QString &name) const
{
    const QString running = platform::runningImageNames();
    if (name.isEmpty()) {
        // Snapshot order decides which model is reported when several run.
        for (const ModelList::Record &model : ModelList::Snapshot()) {
            if (!PackageFileName::isPlain(model.macName))
                continue;
            if (running.contains(model.macName, Qt::CaseSensitive))
                return QString(model.macName).remove(QStringLiteral(".exe"));
        }
        return QString();
    }
    if (!PackageFileName::isPlain(name)) {
        qDebug() << "findRunningApp: not a program name, never running:" << name;
        return QString();
    }
    return running.contains(name, Qt::CaseSensitive) ? name : QString();
}

QString ApplicationLauncher::applicationToken(const QJsonObject &entry)
{
    // QJsonObject keeps its keys sorted, so the compact text of an entry is the same whatever
    // order the service sent the keys in.
    const QByteArray text = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

QStringList ApplicationLauncher::launchArguments(bool autolink, const QString &token)
{
    return {AppGlobals::windowTitle(),
            autolink ? QStringLiteral("autolink") : QStringLiteral("demo"), token};
}

bool ApplicationLauncher::prepareProgram(const QString &programPath)
{
    const QFileInfo program(programPath);
    if (!program.exists() || !program.isFile()) {
        qDebug() << "launch: no program file at" << programPath;
        return false;
    }
    const QFile::Permissions modes = QFile::permissions(programPath);
    // The owner's execute bit is added only when missing, and the other mode bits are kept.
    if (!(modes & QFile::ExeOwner) &&
        !QFile::setPermissions(programPath, modes | QFile::ExeOwner)) {
        qDebug() << "launch: cannot make" << programPath << "executable";
        return false;
    }
    return true;
}

void ApplicationLauncher::launchApplication(const QString &programPath, bool autolink,
                                            const QJsonObject &entry)
{
    // The field is overwritten on every call, so it is empty after any attempt that found nothing
    // running.
    m_RunningAppName = findRunningApp(QString());
    if (!m_RunningAppName.isEmpty()) {
        qDebug() << "已经运行！请关闭后再运行";
        emit alreadyRunning(m_RunningAppName);
        return;
    }
    // The token is stored before the start, so it is set even when the start then fails.
    m_AppToken = applicationToken(entry);

    qint64 pid = 0;
    // No working folder: the application inherits the launcher's, as it always has.
    if (!prepareProgram(programPath) ||
        !QProcess::startDetached(programPath, launchArguments(autolink, m_AppToken), QString(),
                                 &pid)) {
        qDebug() << "fail" << programPath;
        emit launchFailed();
        return;
    }
    // Only a successful start updates the pid; after a failure lastProcessId keeps its earlier
    // value.
    m_LastProcessId = pid;
    qDebug() << "launched" << programPath << (autolink ? "autolink" : "demo") << "pid" << pid;
    // QTimer::start restarts a timer that is already active, so ticks begin one interval from now.
    m_WatchTimer->start(watchIntervalMs);
    emit launched();
}

void ApplicationLauncher::checkThisHideShow()
{
    // While any catalogue application runs, the tick leaves the timer and the signals untouched.
    if (!findRunningApp(QString()).isEmpty())
        return;
    qDebug() << "~~~~~~~~~~Slot_CheckThisHideShow~~~~~~~~~~~";
    m_WatchTimer->stop();
    emit applicationsEnded();
}
