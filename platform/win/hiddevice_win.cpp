/*
 * Opens a HID interface on Windows and serves it as a HidDevice. openHidDevice opens an exclusive
 * overlapped channel and maps the Windows open errors onto HidOpenError. It also refuses a channel
 * that opened but has no wait events. The device passes every read, write and cancel to that
 * channel and turns each outcome into a HidIoStatus. Only outright errors are logged.
 */
#include "platform/hidtransport.h"

#include "platform/win/native/overlappedchannel.h"
#include "platform/win/native/wintext.h"

#include <QDebug>

namespace platform {
namespace {

QString errorText(DWORD error)
{
    return QString::fromStdString(winnative::errorText(error));
}

// A HID interface opened exclusively for overlapped I/O. Windows hands out input reports with
// the report ID in byte 0 already, so reports go in and out as they are stored.
class WinHidDevice final : public HidDevice
{
public:
    WinHidDevice(std::unique_ptr<winnative::OverlappedChannel> channel, QString path)
        : m_channel(std::move(channel)), m_path(std::move(path))
    {
    }

    QString path() const override { return m_path; }

    HidIoStatus writeReport(const HidReport &report, int timeoutMs) override
    {
        // Always sends the full kHidReportLength bytes, report ID included, and gives the call at
        // most timeoutMs to complete.
        return statusOf(m_channel->write(report.data(), kHidReportLength, DWORD(timeoutMs)),
                        "writing a report to");
    }

    HidIoStatus readReport(HidReport &report, int timeoutMs) override
    {
        // Reads into a scratch report, so the caller's report keeps its old contents on a
        // time-out, a cancellation or an error.
        HidReport incoming{};
        const HidIoStatus status =
            statusOf(m_channel->read(incoming.data(), kHidReportLength, DWORD(timeoutMs)),
                     "reading a report from");
        if (status == HidIoStatus::Done)
            report = incoming;
        return status;
    }

    void cancelPendingIo() override { m_channel->cancel(); }
    bool isCancelled() const override { return m_channel->isCancelled(); }

    void discardPendingInput() override
    {
        if (!m_channel->discardPendingInput())
            qWarning() << "HID: discarding the queued input of" << m_path
                       << "failed:" << errorText(GetLastError());
    }

private:
    // Time-outs and cancellations are expected outcomes and return without a log line; only
    // IoStatus::Error is logged, with its Windows error text.
    HidIoStatus statusOf(const winnative::IoOutcome &outcome, const char *what) const
    {
        switch (outcome.status) {
        case winnative::IoStatus::Done:
            return HidIoStatus::Done;
        case winnative::IoStatus::TimedOut:
            return HidIoStatus::TimedOut;
        case winnative::IoStatus::Cancelled:
            return HidIoStatus::Cancelled;
        case winnative::IoStatus::Error:
            break;
        }
        qWarning() << "HID:" << what << m_path << "failed:" << errorText(outcome.error);
        return HidIoStatus::Error;
    }

    std::unique_ptr<winnative::OverlappedChannel> m_channel;
    const QString m_path;
};

} // namespace

HidOpenResult openHidDevice(const QString &path)
{
    HidOpenResult result;
    // Starts at Failed, and the switch below turns any value other than NotFound, Busy and
    // PermissionDenied into HidOpenError::Failed.
    winnative::OpenError error = winnative::OpenError::Failed;
    DWORD lastError = 0;
    std::unique_ptr<winnative::OverlappedChannel> channel =
        winnative::OverlappedChannel::openExclusive(path.toStdWString(), &error, &lastError);
    if (!channel) {
        switch (error) {
        case winnative::OpenError::NotFound:
            result.error = HidOpenError::NotFound;
            break;
        case winnative::OpenError::Busy:
            result.error = HidOpenError::Busy;
            break;
        case winnative::OpenError::PermissionDenied:
            result.error = HidOpenError::PermissionDenied;
            break;
        default:
            result.error = HidOpenError::Failed;
        }
        qWarning() << "HID: cannot open" << path << ":" << errorText(lastError);
        return result;
    }
    // The channel opened but cannot wait for its I/O. The reason is taken from GetLastError at
    // once, before another call can overwrite it.
    if (!channel->isUsable()) {
        qWarning() << "HID: no wait events for" << path << ":" << errorText(GetLastError());
        result.error = HidOpenError::Failed;
        return result;
    }
    // Only this path sets result.device; every failure returns with the device empty and an error
    // other than None.
    result.device = std::make_unique<WinHidDevice>(std::move(channel), path);
    result.error = HidOpenError::None;
    return result;
}

} // namespace platform
