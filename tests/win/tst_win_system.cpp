// The processor signature of the equipment identity and the debugger check at start-up.

#include "platform/debugger.h"
#include "platform/win/native/cpuid.h"

#include "tests/win/wincheck.h"

using namespace winnative;

namespace {

// This returns true for an empty string and rejects lowercase digits, so it checks only the
// alphabet; callers check the length apart.
bool isUpperHex(const std::string &text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// The first argument (EDX) comes first, then EAX, each as eight zero-padded uppercase digits:
// (0x1, 0x0) gives 00000001 followed by 00000000.
void signatureFormat()
{
    WCHECK_EQ(cpuSignatureText(0xBFEBFBFFu, 0x000906EAu), std::string("BFEBFBFF000906EA"));
    WCHECK_EQ(cpuSignatureText(0x1u, 0x0u), std::string("0000000100000000"));
}

// The system derives its processor level and revision and its feature flags from the same CPUID
// leaf: matching them shows the registers are read, and put in the order EDX, EAX.
void signatureMatchesTheSystemsView()
{
    std::uint32_t eax = 0, edx = 0;
    WCHECK(readCpuidLeaf1(&eax, &edx));
    const std::string signature = cpuSignatureText(edx, eax);
    WCHECK_EQ(signature.size(), size_t(16));
    WCHECK(isUpperHex(signature));
    std::printf("  signature %s\n", signature.c_str());

    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    // For example, eax 0x00A50F12 has base family 0xF plus extended 0xA, which gives family 0x19.
    // Its model is 1 plus 5<<4, so 0x51, and its stepping is 2, so the expected revision is
    // 0x5102.
    unsigned family = (eax >> 8) & 0xF;
    if (family == 0xF)
        family += (eax >> 20) & 0xFF;
    unsigned model = (eax >> 4) & 0xF;
    if (family == 6 || family >= 0xF)
        model += ((eax >> 16) & 0xF) << 4;
    const unsigned stepping = eax & 0xF;
    WCHECK_EQ(unsigned(info.wProcessorLevel), family);
    WCHECK_EQ(unsigned(info.wProcessorRevision), (model << 8) | stepping);
    // EDX bit 26 is SSE2 and bit 4 is the time-stamp counter; the checks compare them with the
    // system's feature flags.
    WCHECK_EQ(bool(edx & (1u << 26)),
              IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE);
    WCHECK_EQ(bool(edx & (1u << 4)),
              IsProcessorFeaturePresent(PF_RDTSC_INSTRUCTION_AVAILABLE) != FALSE);
}

void noDebuggerHere()
{
    WCHECK(!platform::isDebuggerAttached());
}

// The same check in a process that runs under a debugger: the helper reports what it sees.
void debuggerSeenInADebuggedProcess()
{
    std::wstring line = L"\"" + wincheck::programFolder() + L"winpeer.exe\" debugger";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // DEBUG_ONLY_THIS_PROCESS makes this thread the helper's debugger, so the helper stops at
    // every event until this loop continues it.
    WCHECK(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                          nullptr, nullptr, &startup, &process));
    if (!process.hProcess)
        return;
    // This stays 100 when no exit event arrives, that is, when a 60 s wait for any event runs out.
    DWORD exitCode = 100;
    for (;;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, 60000))
            break;
        // These two events hand over file handles that the debugger must close.
        if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile)
            CloseHandle(event.u.CreateProcessInfo.hFile);
        if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile)
            CloseHandle(event.u.LoadDll.hFile);
        const bool ended = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
        if (ended)
            exitCode = event.u.ExitProcess.dwExitCode;
        // Breakpoints, including the initial one, continue as handled; other exceptions go back to
        // the helper unhandled so its own handlers run.
        const DWORD status =
            event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
                    event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT
                ? DBG_EXCEPTION_NOT_HANDLED
                : DBG_CONTINUE;
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (ended)
            break;
    }
    // Under this debugger the helper's exit code must be 1.
    WCHECK_EQ(exitCode, DWORD(1));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

} // namespace

int main()
{
    return wincheck::runCases({
        {"signatureFormat", signatureFormat},
        {"signatureMatchesTheSystemsView", signatureMatchesTheSystemsView},
        {"noDebuggerHere", noDebuggerHere},
        {"debuggerSeenInADebuggedProcess", debuggerSeenInADebuggedProcess},
    });
}
