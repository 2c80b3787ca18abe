// The console-command runner and the "tasklist" reader: what the running-application check and
// the management-console queries rely on.

#include "platform/win/native/consoleprocess.h"
#include "platform/win/native/tasklist.h"
#include "platform/win/native/wintext.h"

#include "tests/win/wincheck.h"

using namespace winnative;

namespace {

std::wstring peer()
{
    return L"\"" + wincheck::programFolder() + L"winpeer.exe\"";
}

std::string readSample(const wchar_t *name)
{
    const std::wstring path = wincheck::programFolder() + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string bytes;
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

void collectsStandardOutputByteForByte()
{
    // Zero bytes, CR/LF and bytes above 0x7F come through unchanged: decoding is the caller's.
    const ConsoleResult result = runConsoleCommand(peer() + L" print 1 410D0A00C8FF42", 20000);
    WCHECK(result.started);
    WCHECK(result.finished);
    WCHECK(!result.timedOut);
    WCHECK_EQ(result.exitCode, DWORD(0));
    WCHECK_EQ(result.output, std::string("A\r\n\0\xC8\xFF"
                                         "B",
                                         7));
}

void outputLargerThanThePipeDoesNotStall()
{
    // 64 bytes x 20000 = 1.28 MB, far beyond the pipe's buffer: the runner must read while the
    // command writes.
    const std::wstring row(128, L'4'); // 64 bytes of 'D'
    const ConsoleResult result = runConsoleCommand(peer() + L" print 20000 " + row, 60000);
    WCHECK(result.finished);
    WCHECK_EQ(result.output.size(), size_t(64 * 20000));
    WCHECK(result.output.find_first_not_of('D') == std::string::npos);
}

void standardInputIsAtItsEnd()
{
    // A console program that reads its input first (the management console does) must not wait
    // for input that never comes.
    const ConsoleResult result = runConsoleCommand(peer() + L" stdin", 20000);
    WCHECK(result.finished);
    WCHECK_EQ(result.output, std::string("eof:0"));
}

void standardErrorIsNotMixedIn()
{
    const ConsoleResult result = runConsoleCommand(peer() + L" stderr", 20000);
    WCHECK(result.finished);
    WCHECK_EQ(result.output, std::string("out"));
}

void missingProgramIsNotStarted()
{
    const ConsoleResult result = runConsoleCommand(L"quillomat-no-such-program.exe uuid", 20000);
    WCHECK(!result.started);
    WCHECK_EQ(result.error, DWORD(ERROR_FILE_NOT_FOUND));
    WCHECK(result.output.empty());
}

void timeLimitEndsTheCommandAndWhatItStarted()
{
    const ULONGLONG start = GetTickCount64();
    const ConsoleResult result = runConsoleCommand(peer() + L" spawn-sleeper", 3000);
    const ULONGLONG took = GetTickCount64() - start;
    WCHECK(result.started);
    WCHECK(result.timedOut);
    WCHECK(!result.finished);
    // Generous for a loaded machine, far below the sleeper's ten minutes.
    WCHECK(took >= 2900 && took < 60000);

    // What was printed before the limit is kept: the grandchild's id. The grandchild holds the
    // pipe too, so without the job it would outlive the limit and keep running.
    const unsigned long grandchild = std::stoul(result.output.empty() ? "0" : result.output);
    WCHECK(grandchild != 0);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(grandchild));
    if (process) {
        WCHECK_EQ(WaitForSingleObject(process, 30000), DWORD(WAIT_OBJECT_0));
        CloseHandle(process);
    } // else: already gone, as it should be
}

void tasklistSampleEnglish()
{
    const std::string sample = readSample(L"tasklist-en.txt");
    WCHECK(!sample.empty());
    WCHECK_EQ(tasklistImageNames(sample, 437),
              std::wstring(L"System Idle Process\nSystem\nRegistry\nsmss.exe\ncsrss.exe\n"
                           L"svchost.exe\nexplorer.exe\nQuillomat.exe\nTolvane-X2.exe\n"
                           L"MicrosoftEdgeUpdateBroker\ntasklist.exe\n"));
}

void tasklistLeavesOutTheGivenProcesses()
{
    // The launcher (6012) and the tasklist it ran (9004) are never among the programs looked
    // for; every other row stays, whatever its id.
    const std::string sample = readSample(L"tasklist-en.txt");
    WCHECK_EQ(tasklistImageNames(sample, 437, {6012, 9004}),
              std::wstring(L"System Idle Process\nSystem\nRegistry\nsmss.exe\ncsrss.exe\n"
                           L"svchost.exe\nexplorer.exe\nTolvane-X2.exe\n"
                           L"MicrosoftEdgeUpdateBroker\n"));
    WCHECK_EQ(tasklistImageNames(readSample(L"tasklist-zh-cp936.txt"), 936, {6012})
                  .find(L"Quillomat.exe"),
              std::wstring::npos);
    // Ids are compared whole: neither a prefix nor an extension of one is left out.
    WCHECK_EQ(tasklistImageNames(sample, 437, {601, 60120}), tasklistImageNames(sample, 437));
}

void tasklistSampleChineseCodePage936()
{
    // Headings and names of two bytes per character: the columns are counted in bytes.
    const std::string sample = readSample(L"tasklist-zh-cp936.txt");
    WCHECK(!sample.empty());
    WCHECK_EQ(
        tasklistImageNames(sample, 936),
        std::wstring(L"System Idle Process\nSystem\nsvchost.exe\nexplorer.exe\n"
                     L"Quillomat.exe\n\u8C03\u97F3\u52A9\u624B.exe\n"
                     L"\u97F3\u9891\u5904\u7406\u5668\u63A7\u5236\u9762\u677F\u7A0B\u5E8F.ex\n"
                     L"tasklist.exe\n"));
}

void tasklistWithoutTableIsKeptWhole()
{
    WCHECK_EQ(tasklistImageNames(std::string(), 437), std::wstring());
    WCHECK_EQ(tasklistImageNames("INFO: No tasks are running.\r\n", 437),
              std::wstring(L"INFO: No tasks are running.\r\n"));
    // Only the heading and the rule: no names.
    WCHECK_EQ(tasklistImageNames("\r\nImage Name   PID\r\n========= ===\r\n", 437), std::wstring());
    // A row without line end at the very end still counts.
    WCHECK_EQ(tasklistImageNames("====== ===\nab.exe   1", 437), std::wstring(L"ab.exe\n"));
}

void tasklistRunsAndCopesWithEmptyOutput()
{
    // wine's tasklist prints nothing; on Windows the table comes back. Either way the run ends
    // well within its five-second limit and the names follow from what was printed.
    const ConsoleResult result = runTasklist(5000);
    WCHECK(result.started);
    WCHECK(result.finished);
    const std::wstring names = tasklistImageNames(result.output, CP_ACP);
    if (result.output.empty())
        WCHECK(names.empty());
    else
        WCHECK(names.find(L"tasklist.exe\n") != std::wstring::npos);
    // Its own row goes when its id is given.
    WCHECK(tasklistImageNames(result.output, CP_ACP, {result.processId}).find(L"tasklist.exe") ==
           std::wstring::npos);
}

} // namespace

int main()
{
    return wincheck::runCases({
        {"collectsStandardOutputByteForByte", collectsStandardOutputByteForByte},
        {"outputLargerThanThePipeDoesNotStall", outputLargerThanThePipeDoesNotStall},
        {"standardInputIsAtItsEnd", standardInputIsAtItsEnd},
        {"standardErrorIsNotMixedIn", standardErrorIsNotMixedIn},
        {"missingProgramIsNotStarted", missingProgramIsNotStarted},
        {"timeLimitEndsTheCommandAndWhatItStarted", timeLimitEndsTheCommandAndWhatItStarted},
        {"tasklistSampleEnglish", tasklistSampleEnglish},
        {"tasklistSampleChineseCodePage936", tasklistSampleChineseCodePage936},
        {"tasklistLeavesOutTheGivenProcesses", tasklistLeavesOutTheGivenProcesses},
        {"tasklistWithoutTableIsKeptWhole", tasklistWithoutTableIsKeptWhole},
        {"tasklistRunsAndCopesWithEmptyOutput", tasklistRunsAndCopesWithEmptyOutput},
    });
}
