// HID enumeration and overlapped report I/O. wine offers two virtual HID devices (vendor
// 0x845E) without output reports; a named pipe stands in for a unit that answers.

#include "platform/win/native/hidclass.h"
#include "platform/win/native/overlappedchannel.h"
#include "platform/win/native/wintext.h"

#include "tests/win/wincheck.h"

#include <array>
#include <atomic>
#include <cstdio>

using namespace winnative;

namespace {

constexpr DWORD kReportLength = 65;
using Report = std::array<unsigned char, kReportLength>;

int statusOf(const IoOutcome &outcome)
{
    return int(outcome.status);
}

// A pipe whose server end plays the unit; the client end is opened like a unit's path.
struct PipePair
{
    HANDLE server = INVALID_HANDLE_VALUE;
    std::unique_ptr<OverlappedChannel> client;

    PipePair()
    {
        static int counter = 0;
        const std::wstring name = L"\\\\.\\pipe\\quillomat-test-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++counter);
        server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096,
                                  4096, 0, nullptr);
        OpenError error = OpenError::Failed;
        DWORD lastError = 0;
        client = OverlappedChannel::openExclusive(name, &error, &lastError);
    }
    ~PipePair()
    {
        client.reset();
        if (server != INVALID_HANDLE_VALUE)
            CloseHandle(server);
    }
};

Report numbered(unsigned char first)
{
    Report report{};
    for (DWORD i = 0; i < kReportLength; ++i)
        report[i] = static_cast<unsigned char>(first + i);
    report[0] = 0; // report ID
    return report;
}

void enumerationListsWineDevicesAndNoUnit()
{
    const HidListing listing = listPresentHidInterfaces();
    for (const std::string &problem : listing.problems)
        std::printf("  note: %s\n", problem.c_str());
    WCHECK(listing.listed);
    WCHECK(listing.interfaces.size() >= 2);
    int units = 0;
    for (const HidInterface &found : listing.interfaces) {
        std::printf("  %s %04X:%04X v%04X\n", toUtf8(found.path).c_str(), found.vendorId,
                    found.productId, found.versionNumber);
        WCHECK(!found.path.empty());
        // wine's virtual devices carry the numbers the attribute query returned: not zeros.
        WCHECK_EQ(found.vendorId, std::uint16_t(0x845E));
        if (found.vendorId == 0x0483 && found.productId == 0x5750 && found.versionNumber == 0x0200)
            ++units;
    }
    WCHECK_EQ(units, 0);
}

void pipeRoundTripOf65ByteReports()
{
    PipePair pipe;
    WCHECK(pipe.client != nullptr);
    if (!pipe.client)
        return;
    const Report sent = numbered(1);
    const IoOutcome written = pipe.client->write(sent.data(), kReportLength, 5000);
    WCHECK_EQ(statusOf(written), int(IoStatus::Done));
    WCHECK_EQ(written.transferred, kReportLength);
    Report atServer{};
    DWORD got = 0;
    WCHECK(ReadFile(pipe.server, atServer.data(), kReportLength, &got, nullptr));
    WCHECK_EQ(got, kReportLength);
    WCHECK(atServer == sent);

    const Report answer = numbered(100);
    DWORD put = 0;
    WCHECK(WriteFile(pipe.server, answer.data(), kReportLength, &put, nullptr));
    Report received{};
    const IoOutcome read = pipe.client->read(received.data(), kReportLength, 5000);
    WCHECK_EQ(statusOf(read), int(IoStatus::Done));
    WCHECK_EQ(read.transferred, kReportLength);
    WCHECK(received == answer);
}

void readWithoutDataTimesOutAndChannelStaysUsable()
{
    PipePair pipe;
    if (!pipe.client) {
        WCHECK(pipe.client != nullptr);
        return;
    }
    Report buffer{};
    buffer.fill(0xEE);
    const ULONGLONG start = GetTickCount64();
    const IoOutcome late = pipe.client->read(buffer.data(), kReportLength, 300);
    const ULONGLONG took = GetTickCount64() - start;
    WCHECK_EQ(statusOf(late), int(IoStatus::TimedOut));
    WCHECK(took >= 290 && took < 30000);
    // The abandoned read was cancelled, not left to land in the buffer later.
    const Report answer = numbered(7);
    DWORD put = 0;
    WCHECK(WriteFile(pipe.server, answer.data(), kReportLength, &put, nullptr));
    Report received{};
    const IoOutcome next = pipe.client->read(received.data(), kReportLength, 5000);
    WCHECK_EQ(statusOf(next), int(IoStatus::Done));
    WCHECK(received == answer);
    WCHECK(buffer[1] == 0xEE && buffer[64] == 0xEE);
}

struct CancelArgs
{
    OverlappedChannel *channel;
    DWORD delayMs;
};

DWORD WINAPI cancelLater(void *argument)
{
    auto *args = static_cast<CancelArgs *>(argument);
    Sleep(args->delayMs); // the read must be pending by then; the test waits 60 s otherwise
    args->channel->cancel();
    return 0;
}

void cancelFromAnotherThreadEndsPendingReadAtOnce()
{
    PipePair pipe;
    if (!pipe.client) {
        WCHECK(pipe.client != nullptr);
        return;
    }
    CancelArgs args{pipe.client.get(), 200};
    HANDLE canceller = CreateThread(nullptr, 0, cancelLater, &args, 0, nullptr);
    Report buffer{};
    const ULONGLONG start = GetTickCount64();
    const IoOutcome outcome = pipe.client->read(buffer.data(), kReportLength, 60000);
    const ULONGLONG took = GetTickCount64() - start;
    WCHECK_EQ(statusOf(outcome), int(IoStatus::Cancelled));
    WCHECK(took < 30000); // far below the read's own 60 s limit
    WaitForSingleObject(canceller, INFINITE);
    CloseHandle(canceller);
    // Every later transfer is cancelled at once too.
    WCHECK_EQ(statusOf(pipe.client->read(buffer.data(), kReportLength, 60000)),
              int(IoStatus::Cancelled));
    WCHECK_EQ(statusOf(pipe.client->write(buffer.data(), kReportLength, 60000)),
              int(IoStatus::Cancelled));
    WCHECK(pipe.client->isCancelled());
}

void peerGoneIsAnError()
{
    PipePair pipe;
    if (!pipe.client) {
        WCHECK(pipe.client != nullptr);
        return;
    }
    CloseHandle(pipe.server);
    pipe.server = INVALID_HANDLE_VALUE;
    Report buffer{};
    const IoOutcome outcome = pipe.client->read(buffer.data(), kReportLength, 5000);
    WCHECK_EQ(statusOf(outcome), int(IoStatus::Error));
    WCHECK(outcome.error != 0);
}

void openIsExclusive()
{
    // wine's HID driver lets a second handle in whatever the sharing mode, so the rule is shown
    // on a file, where wine enforces sharing as Windows does for every device.
    wchar_t folder[MAX_PATH];
    wchar_t file[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"qlm", 0, file);
    OpenError error = OpenError::Failed;
    DWORD lastError = 0;
    std::unique_ptr<OverlappedChannel> first =
        OverlappedChannel::openExclusive(file, &error, &lastError);
    WCHECK(first != nullptr);
    WCHECK_EQ(int(error), int(OpenError::None));
    std::unique_ptr<OverlappedChannel> second =
        OverlappedChannel::openExclusive(file, &error, &lastError);
    WCHECK(second == nullptr);
    WCHECK_EQ(int(error), int(OpenError::Busy));
    WCHECK_EQ(lastError, DWORD(ERROR_SHARING_VIOLATION));
    first.reset();
    // Free again once the first handle is gone.
    second = OverlappedChannel::openExclusive(file, &error, &lastError);
    WCHECK(second != nullptr);
    second.reset();
    DeleteFileW(file);

    OverlappedChannel::openExclusive(L"\\\\?\\hid#vid_0483&pid_5750#gone#{4d1e55b2-f16f-11cf-88cb-"
                                     L"001111000030}",
                                     &error, &lastError);
    WCHECK_EQ(int(error), int(OpenError::NotFound));
}

void wineHidDeviceRefusesWritesAndReadsTimeOut()
{
    const HidListing listing = listPresentHidInterfaces();
    if (listing.interfaces.empty()) {
        WCHECK(!listing.interfaces.empty());
        return;
    }
    OpenError error = OpenError::Failed;
    DWORD lastError = 0;
    std::unique_ptr<OverlappedChannel> device =
        OverlappedChannel::openExclusive(listing.interfaces.front().path, &error, &lastError);
    if (!device) {
        WCHECK(device != nullptr);
        return;
    }

    // No output report: the write fails, and the failure carries its code for the debug line.
    const Report query = numbered(1);
    const IoOutcome written = device->write(query.data(), kReportLength, 5000);
    WCHECK_EQ(statusOf(written), int(IoStatus::Error));
    WCHECK(written.error != 0);
    std::printf("  write refused with %s\n", errorText(written.error).c_str());

    // Nobody moves wine's virtual mouse here: the read waits out its limit and is cancelled.
    Report buffer{};
    const IoOutcome read = device->read(buffer.data(), kReportLength, 300);
    WCHECK_EQ(statusOf(read), int(IoStatus::TimedOut));
    // ...and the device is still there for the next one.
    WCHECK_EQ(statusOf(device->read(buffer.data(), kReportLength, 100)), int(IoStatus::TimedOut));

    // The queue flush is best effort: where the driver refuses it, the reason is there to log.
    if (!device->discardPendingInput()) {
        const DWORD flushError = GetLastError();
        std::printf("  queue flush refused with %s\n", errorText(flushError).c_str());
        WCHECK(flushError != 0);
    }
}

} // namespace

int main()
{
    return wincheck::runCases({
        {"enumerationListsWineDevicesAndNoUnit", enumerationListsWineDevicesAndNoUnit},
        {"pipeRoundTripOf65ByteReports", pipeRoundTripOf65ByteReports},
        {"readWithoutDataTimesOutAndChannelStaysUsable",
         readWithoutDataTimesOutAndChannelStaysUsable},
        {"cancelFromAnotherThreadEndsPendingReadAtOnce",
         cancelFromAnotherThreadEndsPendingReadAtOnce},
        {"peerGoneIsAnError", peerGoneIsAnError},
        {"openIsExclusive", openIsExclusive},
        {"wineHidDeviceRefusesWritesAndReadsTimeOut", wineHidDeviceRefusesWritesAndReadsTimeOut},
    });
}
