// umockdev's headers pull in GLib, whose declarations use the word Qt reserves for "signals";
// they come first, before any Qt header defines it.
#include <umockdev.h>

#include "tools/unitsim/unitsimulator.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char *const kPreloadLibrary = "libumockdev-preload.so.0";

// How many bytes the program has not read yet. The raw system call, because the umockdev
// preload (when this process runs under it) answers ioctls on emulated nodes itself.
int unreadInputBytes(int probeFd)
{
    int count = 0;
    if (syscall(SYS_ioctl, probeFd, FIONREAD, &count) != 0)
        return 0;
    return count;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

UnitSimulator::UnitSimulator() : m_plainPtys(plainPtys())
{
    if (!m_plainPtys) {
        m_testbed = umockdev_testbed_new();
        if (m_testbed) {
            gchar *root = umockdev_testbed_get_root_dir(m_testbed);
            m_rootDir = QFile::decodeName(root);
            g_free(root);
        }
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if ((!m_plainPtys && !m_testbed) || m_wakeFd < 0) {
        qWarning() << "unitsim: cannot create the testbed";
        return;
    }
    m_ioThread = std::thread([this] { ioLoop(); });
}

UnitSimulator::~UnitSimulator()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    wakeIoThread();
    if (m_ioThread.joinable())
        m_ioThread.join();
    for (const auto &unit : m_units) {
        if (unit->masterFd >= 0)
            ::close(unit->masterFd);
        if (unit->probeFd >= 0)
            ::close(unit->probeFd);
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_testbed)
        g_object_unref(m_testbed); // also removes the testbed folder
}

bool UnitSimulator::isValid() const
{
    return (m_plainPtys || m_testbed) && m_wakeFd >= 0;
}

QString UnitSimulator::rootDir() const
{
    return m_rootDir;
}

bool UnitSimulator::preloadActive()
{
    return qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String("libumockdev-preload"));
}

bool UnitSimulator::plainPtys()
{
    return qEnvironmentVariableIntValue("QUILLOMAT_UNITSIM_PLAIN_PTY") == 1;
}

QProcessEnvironment UnitSimulator::programEnvironment(const QProcessEnvironment &base) const
{
    QProcessEnvironment environment = base;
    QString preload = environment.value(QStringLiteral("LD_PRELOAD"));
    if (!preload.contains(QLatin1String("libumockdev-preload")))
        preload = preload.isEmpty() ? QLatin1String(kPreloadLibrary)
                                    : QLatin1String(kPreloadLibrary) + QLatin1Char(':') + preload;
    environment.insert(QStringLiteral("LD_PRELOAD"), preload);
    environment.insert(QStringLiteral("UMOCKDEV_DIR"), m_rootDir);
    return environment;
}

int UnitSimulator::addUnit(const SimUnitConfig &config, bool plugged)
{
    int number = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        number = int(m_units.size());
        m_units.push_back(std::make_unique<SimUnit>(number, config));
    }
    if (plugged && !plug(number))
        qWarning() << "unitsim: unit" << number << "was added but could not be plugged";
    return number;
}

int UnitSimulator::unitCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_units.size());
}

SimUnit *UnitSimulator::unitAt(int unit) const
{
    if (unit < 0 || unit >= int(m_units.size()))
        return nullptr;
    return m_units[size_t(unit)].get();
}

bool UnitSimulator::plug(int number)
{
    if (!isValid())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SimUnit *unit = unitAt(number);
        if (!unit)
            return false;
        if (unit->masterFd >= 0)
            return true;

        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        char ptyName[128] = {};
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
            ptsname_r(master, ptyName, sizeof ptyName) != 0) {
            qWarning() << "unitsim: no pseudo-terminal for unit" << number << ":" << errnoText();
            if (master >= 0)
                ::close(master);
            return false;
        }
        // Raw, so that report bytes pass unchanged and nothing is echoed back to the program.
        termios mode{};
        tcgetattr(master, &mode);
        cfmakeraw(&mode);
        tcsetattr(master, TCSANOW, &mode);
        const int probe = ::open(ptyName, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (probe < 0) {
            qWarning() << "unitsim: cannot open" << ptyName << ":" << errnoText();
            ::close(master);
            return false;
        }

        if (!m_plainPtys && !addToTestbed(*unit, ptyName)) {
            ::close(probe);
            ::close(master);
            return false;
        }
        unit->resetConnection();
        unit->masterFd = master;
        unit->probeFd = probe;
        unit->ptyPath = QFile::decodeName(ptyName);
    }
    wakeIoThread();
    return true;
}

bool UnitSimulator::addToTestbed(const SimUnit &unit, const char *ptyName)
{
    // The node is a link to our pty, whose master we can close to hang the node up when the
    // unit is unplugged; the preload sends opens of /dev/<node> to it.
    const QByteArray devDir = QFile::encodeName(m_rootDir + QStringLiteral("/dev"));
    const QByteArray node = devDir + '/' + QFile::encodeName(unit.nodeName());
    ::mkdir(devDir.constData(), 0755);
    ::unlink(node.constData());
    if (::symlink(ptyName, node.constData()) != 0) {
        qWarning() << "unitsim: cannot link" << node << "to" << ptyName << ":" << errnoText();
        return false;
    }
    // Adding the records announces the device ("add" events), so the node is there first.
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, unit.deviceRecord().constData(), &error)) {
        qWarning() << "unitsim: the testbed refused unit" << unit.number() << ":"
                   << (error ? QString::fromUtf8(error->message) : QString());
        g_clear_error(&error);
        ::unlink(node.constData());
        return false;
    }
    return true;
}

bool UnitSimulator::unplug(int number)
{
    if (!isValid())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    SimUnit *unit = unitAt(number);
    if (!unit)
        return false;
    if (unit->masterFd < 0)
        return true;
    if (!m_plainPtys) {
        // umockdev announces nothing when a device is removed, so the event goes first, while
        // the device's properties can still be read.
        umockdev_testbed_uevent(m_testbed, QFile::encodeName(unit->hidrawSysPath()).constData(),
                                "remove");
        // Children first: removing a device takes away its own folder and links only, and a
        // link left behind would stop the unit from being plugged again.
        for (const QString &path : unit->sysPathsDeepestFirst())
            umockdev_testbed_remove_device(m_testbed, QFile::encodeName(path).constData());
        ::unlink(
            QFile::encodeName(m_rootDir + QStringLiteral("/dev/") + unit->nodeName()).constData());
    }
    // The I/O thread may be polling the master: only it closes the descriptor.
    unit->closeRequested = true;
    lock.unlock();
    wakeIoThread();
    lock.lock();
    m_closed.wait(lock, [unit] { return unit->masterFd < 0; });
    return true;
}

bool UnitSimulator::isPlugged(int number) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const SimUnit *unit = unitAt(number);
    return unit && unit->masterFd >= 0;
}

QString UnitSimulator::devicePath(int number) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const SimUnit *unit = unitAt(number);
    if (!unit)
        return QString();
    return m_plainPtys ? unit->ptyPath : unit->devicePath();
}

QString UnitSimulator::sysPath(int number) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const SimUnit *unit = unitAt(number);
    return unit ? unit->hidrawSysPath() : QString();
}

SimUnitConfig UnitSimulator::config(int number) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const SimUnit *unit = unitAt(number);
    return unit ? unit->config : SimUnitConfig();
}

void UnitSimulator::setBehaviour(int number, SimBehaviour behaviour)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (SimUnit *unit = unitAt(number))
            unit->behaviour = behaviour;
    }
    // A unit that stalled reads again only once the I/O thread polls its node anew.
    wakeIoThread();
}

void UnitSimulator::setVersionText(int number, const QByteArray &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (SimUnit *unit = unitAt(number))
        unit->config.versionText = text;
}

bool UnitSimulator::setNodeAccessible(int number, bool accessible)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SimUnit *unit = unitAt(number);
    if (!unit || unit->ptyPath.isEmpty())
        return false;
    if (::chmod(QFile::encodeName(unit->ptyPath).constData(), accessible ? 0666 : 0) != 0) {
        qWarning() << "unitsim: cannot change the access of" << unit->ptyPath << ":" << errnoText();
        return false;
    }
    return true;
}

void UnitSimulator::queueInputReport(int number, const QByteArray &report)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SimUnit *unit = unitAt(number);
        if (!unit)
            return;
        QByteArray padded = report.left(SimUnit::kInputReportLength);
        padded.append(QByteArray(SimUnit::kInputReportLength - padded.size(), '\0'));
        unit->pendingInput.push_back(padded);
    }
    wakeIoThread();
}

int UnitSimulator::pendingInputReports(int number) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const SimUnit *unit = unitAt(number);
    return unit ? int(unit->pendingInput.size()) : 0;
}

QList<QByteArray> UnitSimulator::receivedReports(int number) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const SimUnit *unit = unitAt(number);
    return unit ? unit->receivedReports : QList<QByteArray>();
}

void UnitSimulator::clearReceivedReports(int number)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (SimUnit *unit = unitAt(number))
        unit->receivedReports.clear();
}

void UnitSimulator::wakeIoThread()
{
    const uint64_t one = 1;
    if (::write(m_wakeFd, &one, sizeof one) < 0 && errno != EAGAIN)
        qWarning() << "unitsim: cannot wake the I/O thread:" << errnoText();
}

void UnitSimulator::ioLoop()
{
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<SimUnit *> owners;
        bool waitingForReader = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return;
            bool closedAny = false;
            for (const auto &unit : m_units) {
                if (unit->closeRequested) {
                    // Closing the master hangs up the program's end of the node.
                    ::close(unit->masterFd);
                    ::close(unit->probeFd);
                    unit->resetConnection();
                    closedAny = true;
                    continue;
                }
                if (unit->masterFd < 0)
                    continue;
                if (!unit->pendingInput.empty() && !sendNextInput(*unit))
                    waitingForReader = true;
                if (unit->behaviour == SimBehaviour::Stalled)
                    continue;
                fds.push_back({unit->masterFd, POLLIN, 0});
                owners.push_back(unit.get());
            }
            if (closedAny)
                m_closed.notify_all();
        }
        fds.push_back({m_wakeFd, POLLIN, 0});
        // While a report waits for the program to read the previous one, look again shortly:
        // the pty tells the unit's end nothing when the other end reads.
        if (::poll(fds.data(), nfds_t(fds.size()), waitingForReader ? 2 : -1) < 0 &&
            errno != EINTR) {
            qWarning() << "unitsim: poll failed:" << errnoText();
            return;
        }
        uint64_t drained = 0;
        if (::read(m_wakeFd, &drained, sizeof drained) < 0 && errno != EAGAIN)
            qWarning() << "unitsim: cannot read the wake-up counter:" << errnoText();

        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < owners.size(); ++i) {
            // Units are never deleted and only this thread closes a master, so the pointer and
            // descriptor are still the ones polled.
            if (fds[i].revents & POLLIN)
                serviceUnit(*owners[i]);
        }
    }
}

void UnitSimulator::serviceUnit(SimUnit &unit)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(unit.masterFd, buffer, sizeof buffer);
        if (n > 0) {
            unit.takeOutput(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return; // EAGAIN: all read; EIO: the program's end is not open
    }
}

bool UnitSimulator::sendNextInput(SimUnit &unit)
{
    while (!unit.pendingInput.empty()) {
        if (unreadInputBytes(unit.probeFd) > 0)
            return false; // the program has not read the previous report yet
        const QByteArray &report = unit.pendingInput.front();
        const ssize_t n = ::write(unit.masterFd, report.constData(), size_t(report.size()));
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR)
                qWarning() << "unitsim: writing to unit" << unit.number()
                           << "failed:" << errnoText();
            return false;
        }
        if (n < report.size()) {
            unit.pendingInput.front() = report.mid(int(n)); // the rest goes out next
            return false;
        }
        unit.pendingInput.pop_front();
    }
    return true;
}
