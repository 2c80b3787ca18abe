#include "platform/hidtransport.h"
#include "platform/linux/hidpermissionhint.h"

#include <QDebug>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {

qint64 monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A hidraw node opened for one device run. Every wait polls the node together with an eventfd,
// because closing the node's descriptor from another thread would neither wake a thread blocked
// in poll() nor stop a later read from hitting whatever file reuses the number next. The
// descriptor is closed only by the destructor, when no thread can be inside an I/O call.
class LinuxHidDevice final : public HidDevice
{
public:
    LinuxHidDevice(int fd, int cancelFd, QString path)
        : m_fd(fd), m_cancelFd(cancelFd), m_path(std::move(path))
    {
    }

    ~LinuxHidDevice() override
    {
        // Leaves errno as close() set it, so a caller can report the close like a last-error
        // code; failures are logged here because nobody else sees them.
        ::close(m_cancelFd);
        if (::close(m_fd) != 0) {
            const int error = errno;
            qWarning() << "HID: closing" << m_path << "failed:" << errnoText(error);
            errno = error;
        }
    }

    QString path() const override { return m_path; }

    // The report is written straight away, not after a poll for POLLOUT: hidraw_poll() of
    // kernels without the 2020 fix never reports POLLOUT, so every write would wait out its time
    // limit there. A hidraw write needs no such wait anyway: the kernel sends the report or
    // fails, bounded by the USB core's own time-out for the transfer. The node is non-blocking,
    // so a node that would have to wait for room (the simulator's pty) answers EAGAIN, and only
    // then does the write wait, up to timeoutMs and together with the cancel.
    //
    // What a cancel can interrupt: that wait, and every call after it. What it cannot: a write()
    // the kernel is already carrying out, which returns when the transfer is done or has failed;
    // StopWorker ends the run as soon as that one transfer returns.
    HidIoStatus writeReport(const HidReport &report, int timeoutMs) override
    {
        const qint64 deadline = monotonicMs() + timeoutMs;
        int written = 0;
        while (written < kHidReportLength) {
            if (m_cancelled.load())
                return HidIoStatus::Cancelled;
            const ssize_t n =
                ::write(m_fd, report.data() + written, size_t(kHidReportLength - written));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN) {
                    const HidIoStatus room = waitFor(POLLOUT, deadline);
                    if (room != HidIoStatus::Done)
                        return room;
                    continue;
                }
                qWarning() << "HID: writing a report to" << m_path << "failed:" << errnoText(errno);
                return HidIoStatus::Error;
            }
            written += int(n);
        }
        return HidIoStatus::Done;
    }

    HidIoStatus readReport(HidReport &report, int timeoutMs) override
    {
        const qint64 deadline = monotonicMs() + timeoutMs;
        for (;;) {
            const HidIoStatus ready = waitFor(POLLIN, deadline);
            if (ready != HidIoStatus::Done)
                return ready;
            // hidraw hands out one report per read() and drops the report ID when the device
            // has only one; the stored form keeps byte 0 for the ID.
            unsigned char data[kHidReportLength - 1];
            const ssize_t n = ::read(m_fd, data, sizeof data);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                qWarning() << "HID: reading a report from" << m_path << "failed:"
                           << (n == 0 ? QStringLiteral("end of file (unit gone)")
                                      : errnoText(errno));
                return HidIoStatus::Error;
            }
            report.fill(0);
            std::memcpy(report.data() + 1, data, size_t(n));
            return HidIoStatus::Done;
        }
    }

    void cancelPendingIo() override
    {
        m_cancelled.store(true);
        const uint64_t one = 1;
        if (::write(m_cancelFd, &one, sizeof one) < 0 && errno != EAGAIN)
            qWarning() << "HID: signalling the cancel of" << m_path
                       << "failed:" << errnoText(errno);
    }

    bool isCancelled() const override { return m_cancelled.load(); }

    void discardPendingInput() override
    {
        // Bounded, so a unit that streams reports without pause cannot hold the caller here.
        unsigned char data[kHidReportLength - 1];
        for (int i = 0; i < 256; ++i) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0 ||
                (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return;
            if (::read(m_fd, data, sizeof data) <= 0)
                return;
        }
        qWarning() << "HID: input of" << m_path << "kept arriving while it was being discarded";
    }

private:
    // Done when the node is ready for `events`; otherwise why it is not.
    HidIoStatus waitFor(short events, qint64 deadline)
    {
        for (;;) {
            if (m_cancelled.load())
                return HidIoStatus::Cancelled;
            const qint64 left = deadline - monotonicMs();
            if (left < 0)
                return HidIoStatus::TimedOut;
            pollfd fds[2] = {{m_fd, events, 0}, {m_cancelFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, int(qMin<qint64>(left, 60 * 60 * 1000)));
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                qWarning() << "HID: waiting on" << m_path << "failed:" << errnoText(errno);
                return HidIoStatus::Error;
            }
            if (fds[1].revents != 0 || m_cancelled.load())
                return HidIoStatus::Cancelled;
            if (ready == 0)
                return HidIoStatus::TimedOut;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                qWarning() << "HID:" << m_path << "reported an error or hang-up (unit removed?)";
                return HidIoStatus::Error;
            }
            if (fds[0].revents & events)
                return HidIoStatus::Done;
        }
    }

    const int m_fd;
    const int m_cancelFd;
    const QString m_path;
    std::atomic<bool> m_cancelled{false};
};

} // namespace

HidOpenResult openHidDevice(const QString &path)
{
    HidOpenResult result;
    const QByteArray nativePath = QFile::encodeName(path);
    // Non-blocking: every read comes after poll() said a report is there, and a write that
    // cannot be taken at once must wait where a cancel reaches it (see writeReport).
    const int fd = ::open(nativePath.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            result.error = HidOpenError::PermissionDenied;
            qWarning() << "HID:" << hidPermissionHint(path);
        } else {
            result.error = (error == ENOENT || error == ENODEV || error == ENXIO)
                               ? HidOpenError::NotFound
                               : HidOpenError::Failed;
            qWarning() << "HID: cannot open" << path << ":" << errnoText(error);
        }
        return result;
    }
    // hidraw itself lets any number of processes open a node; the advisory lock is what makes
    // the open exclusive among programs that play by the same rule (and within this process).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            result.error = HidOpenError::Busy;
            qWarning() << "HID:" << path << "is held by another handle";
        } else {
            result.error = HidOpenError::Failed;
            qWarning() << "HID:" << path << "could not be locked:" << errnoText(error);
        }
        return result;
    }
    const int cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancelFd < 0) {
        qWarning() << "HID: no eventfd for" << path << ":" << errnoText(errno);
        ::close(fd);
        result.error = HidOpenError::Failed;
        return result;
    }
    result.device = std::make_unique<LinuxHidDevice>(fd, cancelFd, path);
    result.error = HidOpenError::None;
    return result;
}

} // namespace platform
