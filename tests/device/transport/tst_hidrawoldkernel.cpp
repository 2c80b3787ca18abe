// Report I/O on a hidraw node as kernels without the 2020 hidraw_poll() fix present it: poll()
// never reports the node writable. Such kernels are still in service (older enterprise ones), and
// a write that waited for POLLOUT there timed out every time, so no unit was ever identified.
//
// This binary stands in for such a kernel by providing poll() itself: the HID back end is linked
// in statically, so its poll() calls come here, and on a thread that asks for it no descriptor is
// ever reported ready for writing. Everything else goes to the next poll() (umockdev's or libc's).
#include "platform/hidtransport.h"
#include "tests/support/unitsimtestmain.h"
#include "tools/unitsim/simframe.h"
#include "tools/unitsim/unitsimulator.h"

#include <QElapsedTimer>
#include <QFile>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <vector>

namespace {

thread_local bool t_neverWritable = false;

// Withholds POLLOUT on the calling thread for as long as it lives.
class OldKernelPoll
{
public:
    OldKernelPoll() { t_neverWritable = true; }
    ~OldKernelPoll() { t_neverWritable = false; }
};

} // namespace

extern "C" int poll(struct pollfd *fds, nfds_t count, int timeout)
{
    using PollFunction = int (*)(struct pollfd *, nfds_t, int);
    static const auto nextPoll = reinterpret_cast<PollFunction>(dlsym(RTLD_NEXT, "poll"));
    if (!t_neverWritable)
        return nextPoll(fds, count, timeout);
    std::vector<short> asked(count);
    for (nfds_t i = 0; i < count; ++i) {
        asked[i] = fds[i].events;
        fds[i].events &= short(~(POLLOUT | POLLWRNORM | POLLWRBAND));
    }
    const int ready = nextPoll(fds, count, timeout);
    for (nfds_t i = 0; i < count; ++i)
        fds[i].events = asked[i];
    return ready;
}

using platform::HidIoStatus;
using platform::HidReport;

class TestHidrawOldKernel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void withheldPollOutIsWhatTheTestMeans();
    void queryAndReplyWorkWithoutPollOut();

private:
    std::unique_ptr<UnitSimulator> m_sim;
};

void TestHidrawOldKernel::init()
{
    QVERIFY(UnitSimulator::preloadActive());
    m_sim = std::make_unique<UnitSimulator>();
    QVERIFY(m_sim->isValid());
}

void TestHidrawOldKernel::cleanup()
{
    m_sim.reset();
}

// The stand-in really hides writability: a poll for POLLOUT on a node with room times out.
void TestHidrawOldKernel::withheldPollOutIsWhatTheTestMeans()
{
    SimUnitConfig config;
    config.versionText = "KV-A8-V1.00";
    m_sim->addUnit(config);
    const int fd = ::open(QFile::encodeName(m_sim->devicePath(0)).constData(),
                          O_RDWR | O_CLOEXEC | O_NONBLOCK);
    QVERIFY(fd >= 0);
    pollfd p{fd, POLLOUT, 0};
    QCOMPARE(::poll(&p, 1, 0), 1);
    {
        OldKernelPoll oldKernel;
        p.revents = 0;
        QCOMPARE(::poll(&p, 1, 50), 0);
    }
    ::close(fd);
}

void TestHidrawOldKernel::queryAndReplyWorkWithoutPollOut()
{
    SimUnitConfig config;
    config.versionText = "KV-A8-V1.00";
    m_sim->addUnit(config);
    platform::HidOpenResult opened = platform::openHidDevice(m_sim->devicePath(0));
    QVERIFY(opened.device);

    OldKernelPoll oldKernel;
    HidReport query{};
    const QByteArray frame = SimFrame::identificationQuery();
    std::copy(frame.begin(), frame.end(), query.begin() + 1);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(opened.device->writeReport(query, 5000), HidIoStatus::Done);
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE(m_sim->receivedReports(0).size(), 1);

    HidReport reply{};
    QCOMPARE(opened.device->readReport(reply, 5000), HidIoStatus::Done);
    const QByteArray data(reinterpret_cast<const char *>(reply.data()) + 1, 64);
    QVERIFY(data.startsWith(SimFrame::versionReply("KV-A8-V1.00")));
}

UNITSIM_TEST_MAIN(TestHidrawOldKernel)
#include "tst_hidrawoldkernel.moc"
