#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

namespace winnative {

enum class IoStatus
{
    Done,      // the transfer completed
    TimedOut,  // the time limit passed first; the pending transfer was cancelled
    Cancelled, // cancel() was called (now or earlier)
    Error      // the transfer failed; `error` says why
};

struct IoOutcome
{
    IoStatus status = IoStatus::Error;
    DWORD transferred = 0;
    DWORD error = 0; // Win32 error code when status is Error
};

enum class OpenError
{
    None,
    NotFound,
    Busy, // another handle holds it (sharing violation)
    PermissionDenied,
    Failed
};

// A device or pipe handle opened for overlapped I/O, used by one I/O thread at a time. Every
// transfer waits on its own event together with a cancel event, so a cancel from another thread
// wakes the wait at once, and a transfer that is abandoned (time limit, cancel) is cancelled and
// waited for before its buffer goes out of scope. The handle is closed only by the destructor,
// when no thread is inside a transfer.
class OverlappedChannel
{
public:
    // Opens `path` for reading and writing with no sharing (exclusive) and FILE_FLAG_OVERLAPPED.
    // Null on failure, with the reason in *error and the Win32 code in *lastError.
    static std::unique_ptr<OverlappedChannel> openExclusive(const std::wstring &path,
                                                            OpenError *error, DWORD *lastError);

    // Takes over a handle that was opened with FILE_FLAG_OVERLAPPED.
    explicit OverlappedChannel(HANDLE handle);
    ~OverlappedChannel();
    OverlappedChannel(const OverlappedChannel &) = delete;
    OverlappedChannel &operator=(const OverlappedChannel &) = delete;

    // One WriteFile / ReadFile of `length` bytes, waited for up to timeoutMs (INFINITE allowed).
    IoOutcome write(const unsigned char *data, DWORD length, DWORD timeoutMs);
    IoOutcome read(unsigned char *data, DWORD length, DWORD timeoutMs);

    // Any thread: ends a transfer in progress and makes every later one return Cancelled.
    // CancelIoEx reaches the I/O thread's transfer (CancelIo would only cancel this thread's).
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

    // Drops input reports the HID driver has queued. False (see GetLastError) when the handle
    // is not a HID device or the driver refuses.
    bool discardPendingInput();

    // False when an event for the waits could not be created; every transfer then fails.
    bool isUsable() const { return m_ioEvent && m_cancelEvent; }
    HANDLE handle() const { return m_handle; }

private:
    IoOutcome transfer(bool writing, unsigned char *data, DWORD length, DWORD timeoutMs);

    HANDLE m_handle;
    HANDLE m_ioEvent;
    HANDLE m_cancelEvent;
    std::atomic<bool> m_cancelled{false};
};

} // namespace winnative
