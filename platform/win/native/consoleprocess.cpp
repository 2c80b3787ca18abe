#include "platform/win/native/consoleprocess.h"

#include "platform/win/native/overlappedchannel.h"

#include <atomic>
#include <vector>

namespace winnative {
namespace {

// Closes a handle at the end of a scope.
struct HandleCloser
{
    HANDLE handle = nullptr;
    ~HandleCloser()
    {
        if (handle && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

DWORD remainingMs(ULONGLONG deadline, DWORD timeoutMs)
{
    if (timeoutMs == INFINITE)
        return INFINITE;
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : DWORD(deadline - now);
}

// An anonymous pipe cannot be read with overlapped I/O, which the time limit needs; a named
// pipe with a name unique to this call serves instead.
std::wstring uniquePipeName()
{
    static std::atomic<unsigned long> counter{0};
    return L"\\\\.\\pipe\\quillomat-console-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter) + L"-" + std::to_wstring(GetTickCount64());
}

} // namespace

ConsoleResult runConsoleCommand(const std::wstring &commandLine, DWORD timeoutMs)
{
    ConsoleResult result;
    const ULONGLONG deadline = GetTickCount64() + (timeoutMs == INFINITE ? 0 : timeoutMs);

    const std::wstring pipeName = uniquePipeName();
    HANDLE readEnd = CreateNamedPipeW(
        pipeName.c_str(),
        PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536,
        0, nullptr);
    if (readEnd == INVALID_HANDLE_VALUE) {
        result.error = GetLastError();
        return result;
    }
    OverlappedChannel reader(readEnd);

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HandleCloser writeEnd{CreateFileW(pipeName.c_str(), GENERIC_WRITE, 0, &inheritable,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    HandleCloser nul{CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (writeEnd.handle == INVALID_HANDLE_VALUE || nul.handle == INVALID_HANDLE_VALUE) {
        result.error = GetLastError();
        return result;
    }

    // Only these two handles go to the child: another command started at the same time on
    // another thread must not keep this pipe open (its end would never be seen).
    HANDLE inherited[2] = {writeEnd.handle, nul.handle};
    SIZE_T attributeSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<unsigned char> attributeBuffer(attributeSize);
    auto *attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    const bool haveAttributes =
        InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize) &&
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  sizeof inherited, nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul.handle;
    startup.StartupInfo.hStdOutput = writeEnd.handle;
    startup.StartupInfo.hStdError = nul.handle;
    startup.lpAttributeList = haveAttributes ? attributes : nullptr;

    std::wstring mutableLine = commandLine; // CreateProcessW may write into it
    PROCESS_INFORMATION process{};
    const DWORD flags =
        CREATE_NO_WINDOW | CREATE_SUSPENDED | (haveAttributes ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL created =
        CreateProcessW(nullptr, &mutableLine[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                       reinterpret_cast<STARTUPINFOW *>(&startup), &process);
    const DWORD createError = created ? 0 : GetLastError();
    if (haveAttributes)
        DeleteProcThreadAttributeList(attributes);
    if (!created) {
        result.error = createError;
        return result;
    }
    result.started = true;
    result.processId = process.dwProcessId;
    HandleCloser processHandle{process.hProcess};
    HandleCloser threadHandle{process.hThread};

    // Whatever the command starts in turn stays in this job, so a time-out ends all of it.
    HandleCloser job{CreateJobObjectW(nullptr, nullptr)};
    bool inJob = false;
    if (job.handle) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job.handle, JobObjectExtendedLimitInformation, &limits,
                                sizeof limits);
        inJob = AssignProcessToJobObject(job.handle, process.hProcess);
    }
    ResumeThread(process.hThread);
    // Our copy of the write end would keep the pipe open after the command has ended.
    CloseHandle(writeEnd.handle);
    writeEnd.handle = nullptr;

    std::vector<unsigned char> buffer(4096);
    for (;;) {
        const IoOutcome got =
            reader.read(buffer.data(), DWORD(buffer.size()), remainingMs(deadline, timeoutMs));
        if (got.status == IoStatus::Done) {
            result.output.append(reinterpret_cast<const char *>(buffer.data()), got.transferred);
            continue;
        }
        if (got.status == IoStatus::TimedOut)
            result.timedOut = true;
        // ERROR_BROKEN_PIPE is the normal end: every writer has closed its end.
        break;
    }

    if (!result.timedOut &&
        WaitForSingleObject(process.hProcess, remainingMs(deadline, timeoutMs)) == WAIT_OBJECT_0) {
        result.finished = true;
        GetExitCodeProcess(process.hProcess, &result.exitCode);
    } else {
        result.timedOut = true;
        if (!inJob || !TerminateJobObject(job.handle, 1))
            TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
    }
    return result;
}

} // namespace winnative
