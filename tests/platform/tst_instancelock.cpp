// The per-user instance lock and the private folder it lives in: what another user can plant
// there must never keep this user's program from starting, and a crash never leaves it held.
#include "platform/instancelock.h"
#include "platform/privateruntimefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::InstanceLock;

namespace {

constexpr uid_t kOtherUser = 65534; // "nobody"

QByteArray local(const QString &path)
{
    return QFile::encodeName(path);
}

// Points the folder lookup at a runtime folder and a home of the test's own, and the temporary
// folder at one where another user could have planted the old shared-folder name.
class FolderEnvironment
{
public:
    // Saves XDG_RUNTIME_DIR, HOME and TMPDIR before overriding them, so the destructor can put
    // them back when the test's scope ends.
    FolderEnvironment(const QByteArray &runtime, const QString &home, const QString &temp)
        : m_runtime(qgetenv("XDG_RUNTIME_DIR")),
          m_hadRuntime(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")), m_home(qgetenv("HOME")),
          m_temp(qgetenv("TMPDIR"))
    {
        // A null QByteArray unsets the variable, while QByteArray("") is empty but not null and
        // sets it to an empty value; this is how the "unset" and "empty" rows differ.
        if (runtime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("HOME", local(home));
        qputenv("TMPDIR", local(temp));
    }
    ~FolderEnvironment()
    {
        // An unset variable and an empty one both read back from qgetenv as empty, so the flag is
        // what keeps an unset variable from coming back set to an empty value.
        if (m_hadRuntime)
            qputenv("XDG_RUNTIME_DIR", m_runtime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        qputenv("HOME", m_home);
        qputenv("TMPDIR", m_temp);
    }

private:
    QByteArray m_runtime;
    bool m_hadRuntime;
    QByteArray m_home;
    QByteArray m_temp;
};

// This is the folder the lookup is expected to make or reuse when the runtime folder is refused.
// The tests compare the chosen path and the refusal text against it.
QString fallbackFolder(const QString &home)
{
    return home + QStringLiteral("/.quillomat-runtime");
}

// Per-user name under TMPDIR that another account could create first; for example, temp "/t/tmp"
// and euid 1000 give "/t/tmp/quillomat-1000". The tests check that it never comes into being.
QString sharedTempFolder(const QString &temp)
{
    return temp + QStringLiteral("/quillomat-") + QString::number(::geteuid());
}

// Holds an exclusive flock on a file for as long as it lives, as another account would.
class ForeignHolder
{
public:
    // Opens or creates the file with mode 0600 and takes a non-blocking exclusive flock. If either
    // step fails, m_fd ends at -1, so holds() reports whether the lock is really in place.
    explicit ForeignHolder(const QString &path)
    {
        m_fd = ::open(local(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    // Closing the descriptor drops the flock, so the planted lock lasts exactly as long as this
    // object.
    ~ForeignHolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool holds() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace

// Each test function gets a fresh temporary folder from init(), and m_runtime is the private
// runtime folder that the lock file is expected to land in.
class InstanceLockTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void secondHolderIsRefusedUntilTheFirstEnds();
    void differentNamesDoNotMeet();
    void killedHolderNeverLocksOut();
    void strayEntryUnderTheLockNameDoesNotLockOut_data();
    void strayEntryUnderTheLockNameDoesNotLockOut();
    void runtimeFolderChoice_data();
    void runtimeFolderChoice();
    void refusedFolderLeavesTheLockUnavailable();
    void pathNamesAreNotLockNames();

private:
    // Replaced in every init(); reset destroys the previous folder, so no lock file or planted
    // entry carries over from one test function to the next.
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_runtime;
};

// Makes <tmp>/run, chmods it to 0700 (mkpath's mode is subject to the umask) and points
// XDG_RUNTIME_DIR at it. runtimeFolderChoice shows that a 0755 runtime folder is passed over.
void InstanceLockTest::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_runtime = m_dir->filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(::chmod(local(m_runtime).constData(), 0700) == 0);
    qputenv("XDG_RUNTIME_DIR", local(m_runtime));
}

void InstanceLockTest::secondHolderIsRefusedUntilTheFirstEnds()
{
    // Kept in a QScopedPointer so that reset() can end the first holder partway through the test.
    QScopedPointer<InstanceLock> first(new InstanceLock(QStringLiteral("Quillomat")));
    QCOMPARE(first->tryAcquire(), InstanceLock::Outcome::Acquired);
    QVERIFY(first->isHeld());
    // A second call on the object that already holds the lock still reports Acquired rather than
    // refusing itself.
    QCOMPARE(first->tryAcquire(), InstanceLock::Outcome::Acquired);

    // A second object opens the file afresh, which is how a second process meets the lock.
    InstanceLock second(QStringLiteral("Quillomat"));
    QCOMPARE(second.tryAcquire(), InstanceLock::Outcome::HeldElsewhere);
    QVERIFY(!second.isHeld());

    // Destroying the first holder must free the lock without any explicit release call.
    first.reset();
    QCOMPARE(second.tryAcquire(), InstanceLock::Outcome::Acquired);

    // The lock file is expected at <runtime>/Quillomat.lock and must grant no read or write to
    // group or others.
    QFileInfo file(m_runtime + QStringLiteral("/Quillomat.lock"));
    QVERIFY(file.isFile());
    QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                   QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
}

void InstanceLockTest::differentNamesDoNotMeet()
{
    // Different names must map to different lock files, so both locks are held at the same time.
    InstanceLock launcher(QStringLiteral("Quillomat"));
    InstanceLock updater(QStringLiteral("UpgradeSoftware"));
    QCOMPARE(launcher.tryAcquire(), InstanceLock::Outcome::Acquired);
    QCOMPARE(updater.tryAcquire(), InstanceLock::Outcome::Acquired);
}

void InstanceLockTest::killedHolderNeverLocksOut()
{
    // The pipe makes the parent wait until the child has actually tried for the lock before it
    // checks.
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    // The child holds the lock and then sits in pause() until it is killed; it never returns into
    // the test framework.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        InstanceLock held(QStringLiteral("Quillomat"));
        const char state = held.tryAcquire() == InstanceLock::Outcome::Acquired ? 'y' : 'n';
        (void)!::write(ready[1], &state, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    // read() blocks until the child writes its single byte, which is 'y' only if its tryAcquire
    // returned Acquired.
    char state = 0;
    QCOMPARE(::read(ready[0], &state, 1), ssize_t(1));
    ::close(ready[0]);
    QCOMPARE(state, 'y');

    InstanceLock next(QStringLiteral("Quillomat"));
    QCOMPARE(next.tryAcquire(), InstanceLock::Outcome::HeldElsewhere);
    ::kill(child, SIGKILL);
    int status = 0;
    // SIGKILL gives the child no chance to run destructors; once waitpid has reaped it, the kernel
    // has closed its descriptors, so the lock must be free with no cleanup by the holder.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QCOMPARE(next.tryAcquire(), InstanceLock::Outcome::Acquired);
}

// Each row plants something at the lock path before acquiring. Only the foreign-file row needs
// root, because chown to another uid does.
void InstanceLockTest::strayEntryUnderTheLockNameDoesNotLockOut_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("needsRoot");
    QTest::newRow("locked file of another user") << "foreign-file" << true;
    QTest::newRow("link to a locked file elsewhere") << "link" << false;
    QTest::newRow("folder") << "folder" << false;
}

void InstanceLockTest::strayEntryUnderTheLockNameDoesNotLockOut()
{
    QFETCH(QString, kind);
    QFETCH(bool, needsRoot);
    if (needsRoot && ::geteuid() != 0)
        QSKIP("making a file of another user needs root");

    const QString lockPath = m_runtime + QStringLiteral("/Quillomat.lock");
    QScopedPointer<ForeignHolder> holder;
    if (kind == QLatin1String("foreign-file")) {
        holder.reset(new ForeignHolder(lockPath));
        // Hands the planted, still-locked file to uid 65534, so it is both owned by someone else
        // and held.
        QVERIFY(::chown(local(lockPath).constData(), kOtherUser, kOtherUser) == 0);
    } else if (kind == QLatin1String("link")) {
        // A symlink at the lock path leads to a file that is held elsewhere; opening through the
        // link would meet that lock.
        const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere.lock"));
        holder.reset(new ForeignHolder(elsewhere));
        QVERIFY(QFile::link(elsewhere, lockPath));
    } else {
        // A folder at the lock path is an entry that cannot be opened as a lock file at all.
        QVERIFY(QDir().mkdir(lockPath));
    }
    // The folder row has no holder; in the other rows the planted lock must really be held, or the
    // row would prove nothing.
    QVERIFY(!holder || holder->holds());

    InstanceLock lock(QStringLiteral("Quillomat"));
    QCOMPARE(lock.tryAcquire(), InstanceLock::Outcome::Acquired);
    struct stat st;
    // lstat rather than stat, so a link still sitting at the path is seen as a link and not as its
    // target.
    QVERIFY(::lstat(local(lockPath).constData(), &st) == 0);
    // The stray entry must have been replaced by a regular file owned by this effective user.
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());

    // And it really guards: a second holder of this user is refused.
    InstanceLock second(QStringLiteral("Quillomat"));
    QCOMPARE(second.tryAcquire(), InstanceLock::Outcome::HeldElsewhere);
}

void InstanceLockTest::runtimeFolderChoice_data()
{
    // runtime: what XDG_RUNTIME_DIR names; fallback: what already sits at
    // <home>/.quillomat-runtime. expected: "runtime", "fallback" or "" (no private folder).
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("needsRoot");
    // A 0700 runtime folder owned by this user is taken as it is.
    QTest::newRow("private runtime folder") << "own-0700"
                                            << "none"
                                            << "runtime" << false;
    QTest::newRow("unset: fallback made") << "unset"
                                          << "none"
                                          << "fallback" << false;
    // An empty XDG_RUNTIME_DIR is handled like an unset one.
    QTest::newRow("empty: fallback made") << "empty"
                                          << "none"
                                          << "fallback" << false;
    // Mode 0755 is enough to refuse the runtime folder and fall back.
    QTest::newRow("runtime open to others") << "own-0755"
                                            << "none"
                                            << "fallback" << false;
    QTest::newRow("runtime of another user") << "foreign-0700"
                                             << "none"
                                             << "fallback" << true;
    // XDG_RUNTIME_DIR names a path where nothing exists.
    QTest::newRow("runtime missing") << "missing"
                                     << "none"
                                     << "fallback" << false;
    QTest::newRow("own fallback reused") << "unset"
                                         << "own-0700"
                                         << "fallback" << false;
    // With no runtime folder and a refused fallback, no folder is chosen at all.
    QTest::newRow("fallback open to others") << "unset"
                                             << "own-0777"
                                             << "" << false;
    // Group read access alone is enough to refuse the fallback.
    QTest::newRow("fallback group-readable") << "unset"
                                             << "own-0750"
                                             << "" << false;
    QTest::newRow("fallback of another user") << "unset"
                                              << "foreign-0700"
                                              << "" << true;
    // A symlink to a 0700 folder of this user is still refused.
    QTest::newRow("fallback is a link") << "unset"
                                        << "link"
                                        << "" << false;
    QTest::newRow("fallback is a file") << "unset"
                                        << "file"
                                        << "" << false;
}

void InstanceLockTest::runtimeFolderChoice()
{
    QFETCH(QString, runtime);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    QFETCH(bool, needsRoot);
    if (needsRoot && ::geteuid() != 0)
        QSKIP("making a folder of another user needs root");

    const QString temp = m_dir->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(temp));
    const QString home = m_dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    QVERIFY(::chmod(local(home).constData(), 0755) == 0);
    const QString runtimePath = m_dir->filePath(QStringLiteral("xdg"));
    const QString fallbackPath = fallbackFolder(home);

    // Returns false on any setup failure so that QVERIFY stops the row. "none" and "missing"
    // create nothing, "link" makes a 0700 "<path>.target" and links to it, and "file" leaves an
    // empty regular file.
    auto makeFolder = [](const QString &path, const QString &how) {
        if (how == QLatin1String("none") || how == QLatin1String("missing"))
            return true;
        if (how == QLatin1String("link")) {
            const QString target = path + QStringLiteral(".target");
            return QDir().mkdir(target) && ::chmod(local(target).constData(), 0700) == 0 &&
                   QFile::link(target, path);
        }
        if (how == QLatin1String("file")) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly);
        }
        // The mode comes from the suffix; for example, "own-0750" gives 0750, while "own-0700" and
        // "foreign-0700" fall through to 0700. chmod follows mkdir because mkdir's mode is subject
        // to the umask.
        const mode_t mode = how.endsWith(QLatin1String("0755"))   ? 0755
                            : how.endsWith(QLatin1String("0777")) ? 0777
                            : how.endsWith(QLatin1String("0750")) ? 0750
                                                                  : 0700;
        if (!QDir().mkdir(path) || ::chmod(local(path).constData(), mode) != 0)
            return false;
        if (how.startsWith(QLatin1String("foreign")))
            return ::chown(local(path).constData(), kOtherUser, kOtherUser) == 0;
        return true;
    };
    // For "unset" and "empty" nothing is made at runtimePath, because the variable will not name
    // it.
    if (runtime != QLatin1String("unset") && runtime != QLatin1String("empty"))
        QVERIFY(makeFolder(runtimePath, runtime));
    QVERIFY(makeFolder(fallbackPath, fallback));

    const QByteArray runtimeValue = runtime == QLatin1String("unset")   ? QByteArray()
                                    : runtime == QLatin1String("empty") ? QByteArray("")
                                                                        : local(runtimePath);
    // The environment is in force only for this scope; privateRuntimeFolder reads it, and the old
    // values return when the row ends.
    FolderEnvironment env(runtimeValue, home, temp);
    QString whyNot;
    const QString chosen = platform::privateRuntimeFolder(&whyNot);
    // The shared temporary folder is never used, whatever else is refused.
    QVERIFY2(!QFileInfo::exists(sharedTempFolder(temp)), qPrintable(chosen));
    if (expected == QLatin1String("runtime")) {
        QCOMPARE(chosen, runtimePath);
    } else if (expected == QLatin1String("fallback")) {
        QCOMPARE(chosen, fallbackPath);
        // Whether the fallback was made or reused, it must be a real folder (lstat does not follow
        // a link) with exactly 0700, and masking with 07777 also catches setuid, setgid and sticky
        // bits.
        struct stat st;
        QVERIFY(::lstat(local(chosen).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    } else {
        // A refusal gives an empty path, and the reason must name the fallback folder that was
        // rejected.
        QVERIFY2(chosen.isEmpty(), qPrintable(chosen));
        QVERIFY2(whyNot.contains(fallbackPath), qPrintable(whyNot));
    }
}

void InstanceLockTest::refusedFolderLeavesTheLockUnavailable()
{
    // A folder planted where the private one would be made: its lock file must not be used.
    const QString temp = m_dir->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(temp));
    // With HOME set to m_dir's path, this is exactly where the fallback would be made. Planting it
    // 0777, with a held lock file inside, means another user got there first.
    const QString planted = fallbackFolder(m_dir->path());
    QVERIFY(QDir().mkdir(planted));
    QVERIFY(::chmod(local(planted).constData(), 0777) == 0);
    ForeignHolder holder(planted + QStringLiteral("/Quillomat.lock"));
    QVERIFY(holder.holds());

    // XDG_RUNTIME_DIR is unset, so the fallback is the only candidate, and it is refused.
    FolderEnvironment env(QByteArray(), m_dir->path(), temp);
    InstanceLock lock(QStringLiteral("Quillomat"));
    // The expected outcome is Unavailable, not HeldElsewhere: the planted lock must not be
    // mistaken for another instance, and the error must name the refused folder.
    QCOMPARE(lock.tryAcquire(), InstanceLock::Outcome::Unavailable);
    QVERIFY2(lock.errorString().contains(planted), qPrintable(lock.errorString()));
}

void InstanceLockTest::pathNamesAreNotLockNames()
{
    // Names that are empty or carry path parts must be refused outright, each with an error
    // message, rather than turned into a file name.
    for (const QString &name : {QString(), QStringLiteral("../Quillomat"), QStringLiteral("..")}) {
        InstanceLock lock(name);
        QCOMPARE(lock.tryAcquire(), InstanceLock::Outcome::Unavailable);
        QVERIFY(!lock.errorString().isEmpty());
    }
}

// Runs the slots with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(InstanceLockTest)
#include "tst_instancelock.moc"
