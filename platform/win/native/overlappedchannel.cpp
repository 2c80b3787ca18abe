#include "platform/win/native/overlappedchannel.h"

// Some mingw-w64 releases declare the HID functions without C linkage for C++.
extern "C" {
#include <hidsdi.h>
}

namespace winnative {

std::unique_ptr<OverlappedChannel>
OverlappedChannel::openExclusive(const std::wstring &path, OpenError *error, DWORD *lastError)
{
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        *lastError = code;
        switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_DEVICE_NOT_CONNECTED:
            *error = OpenError::NotFound;
            break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_PIPE_BUSY:
            *error = OpenError::Busy;
            break;
        case ERROR_ACCESS_DENIED:
            *error = OpenError::PermissionDenied;
            break;
        default:
            *error = OpenError::Failed;
        }
        return nullptr;
    }
    *error = OpenError::None;
    *lastError = 0;
    return std::make_unique<OverlappedChannel>(handle);
}

OverlappedChannel::OverlappedChannel(HANDLE handle)
    : m_handle(handle), m_ioEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_cancelEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

OverlappedChannel::~OverlappedChannel()
{
    CloseHandle(m_handle);
    if (m_ioEvent)
        CloseHandle(m_ioEvent);
    if (m_cancelEvent)
        CloseHandle(m_cancelEvent);
}

IoOutcome OverlappedChannel::write(const unsigned char *data, DWORD length, DWORD timeoutMs)
{
    // WriteFile does not change the buffer; the cast only lets both directions share one path.
    return transfer(true, const_cast<unsigned char *>(data), length, timeoutMs);
}

IoOutcome OverlappedChannel::read(unsigned char *data, DWORD length, DWORD timeoutMs)
{
    return transfer(false, data, length, timeoutMs);
}

IoOutcome OverlappedChannel::transfer(bool writing, unsigned char *data, DWORD length,
                                      DWORD timeoutMs)
{
    IoOutcome outcome;
    if (!isUsable()) {
        outcome.error = ERROR_INVALID_HANDLE;
        return outcome;
    }
    if (m_cancelled.load()) {
        outcome.status = IoStatus::Cancelled;
        return outcome;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_ioEvent;
    ResetEvent(m_ioEvent);
    const BOOL started = writing ? WriteFile(m_handle, data, length, nullptr, &overlapped)
                                 : ReadFile(m_handle, data, length, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        outcome.error = GetLastError();
        return outcome;
    }

    // A transfer that completed at once has signalled its event already, so one wait serves
    // both the immediate and the pending case.
    const HANDLE waitOn[2] = {m_ioEvent, m_cancelEvent};
    const DWORD woken = WaitForMultipleObjects(2, waitOn, FALSE, timeoutMs);
    const DWORD waitError = woken == WAIT_FAILED ? GetLastError() : 0;
    bool abandoned = false;
    if (woken != WAIT_OBJECT_0) {
        // Time limit, cancel, or a failed wait: the transfer must be cancelled and its end
        // waited for, because the system writes into `overlapped` and `data` until then.
        abandoned = true;
        CancelIoEx(m_handle, &overlapped);
    }
    DWORD transferred = 0;
    if (GetOverlappedResult(m_handle, &overlapped, &transferred, TRUE)) {
        // It may have completed just before the cancel took hold: the data is there, keep it.
        outcome.status = IoStatus::Done;
        outcome.transferred = transferred;
        return outcome;
    }
    const DWORD error = GetLastError();
    if (m_cancelled.load()) {
        outcome.status = IoStatus::Cancelled;
    } else if (abandoned && woken == WAIT_TIMEOUT && error == ERROR_OPERATION_ABORTED) {
        outcome.status = IoStatus::TimedOut;
    } else {
        outcome.error = woken == WAIT_FAILED ? waitError : error;
    }
    return outcome;
}

void OverlappedChannel::cancel()
{
    m_cancelled.store(true);
    if (m_cancelEvent)
        SetEvent(m_cancelEvent);
    // Ends a transfer of the I/O thread at once; the event covers one that is about to start.
    CancelIoEx(m_handle, nullptr);
}

bool OverlappedChannel::discardPendingInput()
{
    return HidD_FlushQueue(m_handle);
}

} // namespace winnative
