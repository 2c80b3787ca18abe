/*
 * Wraps an open platform HID device, passes every call through, and notes monotonic timestamps of
 * successful writes and reads. The marks sit behind a mutex, so another thread can read them with
 * marks() while the worker does I/O. Each successful write clears all marks, so the read count and
 * times always refer to the latest write.
 */
#include "bench/device/timedhiddevice.h"

#include <time.h>

TimedHidDevice::TimedHidDevice(std::unique_ptr<platform::HidDevice> device)
    : m_device(std::move(device))
{
}

qint64 TimedHidDevice::nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds scaled to nanoseconds in 64 bits, plus the sub-second part.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

TimedHidDevice::Marks TimedHidDevice::marks() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_marks;
}

QString TimedHidDevice::path() const
{
    return m_device->path();
}

platform::HidIoStatus TimedHidDevice::writeReport(const platform::HidReport &report, int timeoutMs)
{
    // Both timestamps are taken outside the lock, so waiting on the mutex is not counted in the
    // write time.
    const qint64 start = nowNs();
    const platform::HidIoStatus status = m_device->writeReport(report, timeoutMs);
    const qint64 done = nowNs();
    // A write that does not complete leaves the marks of the previous write in place.
    if (status == platform::HidIoStatus::Done) {
        std::lock_guard<std::mutex> locker(m_lock);
        m_marks = Marks();
        m_marks.writeStartNs = start;
        m_marks.writeDoneNs = done;
    }
    return status;
}

platform::HidIoStatus TimedHidDevice::readReport(platform::HidReport &report, int timeoutMs)
{
    const platform::HidIoStatus status = m_device->readReport(report, timeoutMs);
    if (status == platform::HidIoStatus::Done) {
        // Timed only for completed reads, so timeouts and cancelled reads move neither timestamp.
        const qint64 done = nowNs();
        std::lock_guard<std::mutex> locker(m_lock);
        // Post-increment: only the first read after a write sets firstReadNs. Any read counted
        // past one is an extra report.
        if (m_marks.reads++ == 0)
            m_marks.firstReadNs = done;
        m_marks.lastReadNs = done;
    }
    return status;
}

void TimedHidDevice::cancelPendingIo()
{
    m_device->cancelPendingIo();
}

bool TimedHidDevice::isCancelled() const
{
    return m_device->isCancelled();
}

void TimedHidDevice::discardPendingInput()
{
    m_device->discardPendingInput();
}
