#include "unpack/backgroundunpack.h"

#include <QThread>

#include <memory>

BackgroundUnpack::BackgroundUnpack(QObject *parent) : QObject(parent) {}

BackgroundUnpack::~BackgroundUnpack()
{
    if (m_thread)
        m_thread->wait();
}

bool BackgroundUnpack::start(Work work)
{
    if (m_thread)
        return false;
    auto outcome = std::make_shared<Outcome>();
    // Without a parent: the thread object must outlive this one if the work is still running
    // when this one goes, and it deletes itself once it has finished.
    QThread *thread = QThread::create([work = std::move(work), outcome] { *outcome = work(); });
    thread->setObjectName(QStringLiteral("unpack"));
    m_thread = thread;
    // QThread::finished is raised on the worker; the context object queues it to our thread,
    // and drops it if we are gone by then.
    connect(thread, &QThread::finished, this, [this, outcome] {
        m_thread = nullptr;
        emit finished(outcome->installed, outcome->error);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}
