#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QThread;

// Runs one piece of unpacking work (a SafeUnpacker's extract, checks and commit) on a thread of
// its own and reports the outcome on the thread that started it, so that a large package never
// stops that thread's event loop. The work must not touch objects of the starting thread; what it
// needs goes in by value.
//
//   BackgroundUnpack worker;
//   connect(&worker, &BackgroundUnpack::finished, ...);        // (installed, error)
//   worker.start([=] { SafeUnpacker u(zip, folder); ... return BackgroundUnpack::Outcome{...}; });
//
// Destroying the object waits for work still running: a package half moved into place is worse
// than a short wait at shutdown.
class BackgroundUnpack : public QObject
{
    Q_OBJECT

public:
    struct Outcome
    {
        bool installed = false;
        QString error;
    };
    using Work = std::function<Outcome()>;

    explicit BackgroundUnpack(QObject *parent = nullptr);
    ~BackgroundUnpack() override;

    bool isRunning() const { return !m_thread.isNull(); }

    // Starts the work; false (and nothing started) while earlier work still runs.
    bool start(Work work);

signals:
    // Delivered through the starting thread's event loop, once per start().
    void finished(bool installed, const QString &error);

private:
    QPointer<QThread> m_thread;
};
