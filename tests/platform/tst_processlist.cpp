// The running-program list the launcher searches for model applications: real processes are
// started under chosen names and looked for.
#include "platform/processlist.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/prctl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList runningLines()
{
    return platform::runningImageNames().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString uniqueName(const char *stem)
{
    return QString::fromLatin1(stem) + QString::number(QRandomGenerator::global()->bounded(100000));
}

// /proc/<pid>/stat's state letter; 0 once the process is gone.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const int shut = text.lastIndexOf(')');
    return shut >= 0 && shut + 2 < text.size() ? text.at(shut + 2) : 0;
}

// Modes in which a copy of this program, under a name of the test's choosing, plays a process
// the list must see in a given way.
const char kListMode[] = "--print-running-names";
const char kExecWindowMode[] = "--in-the-middle-of-an-exec";

// Prints the list as this process sees it.
int printRunningNames()
{
    const QByteArray names = platform::runningImageNames().toUtf8();
    return std::fwrite(names.constData(), 1, size_t(names.size()), stdout) == size_t(names.size())
               ? 0
               : 1;
}

// The numeric fields of /proc/self/stat, by their 1-based number in proc(5); false when it
// cannot be read.
bool readOwnStat(unsigned long (&fields)[53])
{
    char text[4096] = {};
    FILE *stat = std::fopen("/proc/self/stat", "r");
    if (!stat)
        return false;
    const size_t length = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[length] = 0;
    char *rest = std::strrchr(text, ')'); // comm may hold spaces and parentheses
    if (!rest || !rest[1])
        return false;
    int number = 3; // the state letter
    for (char *token = std::strtok(rest + 2, " "); token && number < 53;
         token = std::strtok(nullptr, " "))
        fields[number++] = std::strtoul(token, nullptr, 10);
    return number == 53;
}

// Sets this process's argument area, as /proc/<pid>/cmdline reads it, to [start, end).
bool setArgumentArea(unsigned long start, unsigned long end)
{
    unsigned long fields[53] = {};
    if (!readOwnStat(fields))
        return false;
    // PR_SET_MM_MAP takes the whole layout; every other part keeps its present value.
    prctl_mm_map map = {};
    map.start_code = fields[26];
    map.end_code = fields[27];
    map.start_stack = fields[28];
    map.start_data = fields[45];
    map.end_data = fields[46];
    map.start_brk = fields[47];
    map.brk = reinterpret_cast<unsigned long>(sbrk(0));
    map.arg_start = start;
    map.arg_end = end;
    map.env_start = fields[50];
    map.env_end = fields[51];
    map.exe_fd = unsigned(-1);
    return prctl(PR_SET_MM, PR_SET_MM_MAP, reinterpret_cast<unsigned long>(&map), sizeof map, 0) ==
           0;
}

// Holds the state a process is in during an exec once its new program file shows and before its
// new arguments are in place (they read as nothing, comm still names the old program), until a
// line arrives on standard input; then the exec "ends". Says "held", then "ended".
int holdTheMiddleOfAnExec(const char *oldComm)
{
    unsigned long fields[53] = {};
    char ownComm[17] = {};
    prctl(PR_GET_NAME, ownComm, 0, 0, 0);
    if (!readOwnStat(fields) || !setArgumentArea(fields[48], fields[48])) {
        std::printf("unsupported: %s\n", std::strerror(errno));
        return 0;
    }
    prctl(PR_SET_NAME, oldComm, 0, 0, 0);
    std::printf("held\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 3;
    prctl(PR_SET_NAME, ownComm, 0, 0, 0);
    if (!setArgumentArea(fields[48], fields[49]))
        return 4;
    std::printf("ended\n");
    std::fflush(stdout);
    std::fgets(line, sizeof line, stdin); // stays until the test lets it go
    return 0;
}

} // namespace

class TestProcessList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void leavesOutTheCallingProcess();
    void listsProgramFileAndStartedName();
    void followsAProcessThatStartsAnotherProgram();
    void readsAgainWhatWasReadInTheMiddleOfAnExec();
    void leavesOutEndedProcesses();
    void leavesOutOtherUsersProcesses();

private:
    // A copy of a system program under a name of the test's choosing, in a folder others may
    // enter (another user must be able to run it).
    QString copyProgram(const QString &system, const QString &name);

    QScopedPointer<QTemporaryDir> m_dir;
};

void TestProcessList::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                             QFile::ExeGroup);
}

QString TestProcessList::copyProgram(const QString &system, const QString &name)
{
    const QString path = m_dir->filePath(name);
    if (!QFile::copy(system, path))
        return QString();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                    QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    return path;
}

void TestProcessList::leavesOutTheCallingProcess()
{
    // A launcher whose own name holds a model's name ("e" is in "Quillomat.exe") would find
    // that model running as long as it runs itself. Another process of the same name is still
    // listed: it is the caller that is left out, not its name.
    const QString name = uniqueName("selfprobe") + QStringLiteral(".exe");
    const QString lister = copyProgram(QCoreApplication::applicationFilePath(), name);
    QVERIFY(!lister.isEmpty());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("other")));
    const QString namesake =
        copyProgram(QStringLiteral("/bin/sleep"), QStringLiteral("other/") + name);
    QVERIFY(!namesake.isEmpty());

    QProcess sibling;
    sibling.start(namesake, {QStringLiteral("60")});
    QVERIFY(sibling.waitForStarted());
    const auto stop = qScopeGuard([&sibling] {
        sibling.kill();
        sibling.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(runningLines().contains(name), 10000);

    QProcess probe;
    probe.start(lister, {QString::fromLatin1(kListMode)});
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 0);
    const QStringList seen =
        QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
    QVERIFY2(seen.count(name) == 1,
             qPrintable(QStringLiteral("%1 lines name %2").arg(seen.count(name)).arg(name)));
}

void TestProcessList::listsProgramFileAndStartedName()
{
    // The program file's name and argv[0] may differ (a launcher script, a symlink, exec -a):
    // either one identifies the application.
    const QString image = uniqueName("imgprobe") + QStringLiteral(".exe");
    const QString started = uniqueName("argvprobe");
    const QString program = copyProgram(QStringLiteral("/bin/sleep"), image);
    QVERIFY(!program.isEmpty());

    QProcess probe;
    probe.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral("exec -a %1 %2 60").arg(started, program)});
    QVERIFY(probe.waitForStarted());
    // The program file shows before the exec has put the new arguments in place, so the
    // started name may come a listing later.
    QStringList lines;
    QTRY_VERIFY2_WITH_TIMEOUT((lines = runningLines()).contains(image) && lines.contains(started),
                              qPrintable(lines.join(QLatin1Char(' '))), 10000);

    probe.kill();
    QVERIFY(probe.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(!runningLines().contains(image), 10000);
    QVERIFY(!runningLines().contains(started));
}

void TestProcessList::followsAProcessThatStartsAnotherProgram()
{
    // A launcher script that ends by exec'ing the real program keeps its process id: the list
    // must show the new program, not what the id was known as before.
    const QString first = uniqueName("before") + QStringLiteral(".exe");
    const QString second = uniqueName("after") + QStringLiteral(".exe");
    const QString started = uniqueName("startedas");
    const QString firstProgram = copyProgram(QStringLiteral("/bin/bash"), first);
    const QString secondProgram = copyProgram(QStringLiteral("/bin/sleep"), second);
    QVERIFY(!firstProgram.isEmpty() && !secondProgram.isEmpty());
    const QString go = m_dir->filePath(QStringLiteral("go"));

    QProcess probe;
    probe.start(firstProgram,
                {QStringLiteral("-c"),
                 QStringLiteral("while [ ! -e %1 ]; do sleep 0.05; done; exec -a %2 %3 60")
                     .arg(go, started, secondProgram)});
    QVERIFY(probe.waitForStarted());
    const auto stop = qScopeGuard([&probe] {
        probe.kill();
        probe.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(runningLines().contains(first), 10000);
    QVERIFY(!runningLines().contains(second));

    QFile flag(go);
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    QTRY_VERIFY_WITH_TIMEOUT(runningLines().contains(second), 10000);
    // The new program file shows before the exec has put the new arguments in place, and a
    // loaded machine may keep it there for several listings: the name it was started as comes
    // when the exec ends, and the old names go.
    QTRY_VERIFY_WITH_TIMEOUT(runningLines().contains(started), 10000);
    const QStringList lines = runningLines();
    QVERIFY2(!lines.contains(first), qPrintable(lines.join(QLatin1Char(' '))));
}

void TestProcessList::readsAgainWhatWasReadInTheMiddleOfAnExec()
{
    // Under load an exec can stay between showing its new program file and putting the new
    // arguments in place for longer than two listings; the names read then (nothing for the
    // arguments, the old program's comm) must not stay once the exec has ended.
    const QString image = uniqueName("aft") + QStringLiteral(".exe");
    const QString oldComm = uniqueName("bef");
    const QString started = uniqueName("startedas");
    const QString program = copyProgram(QCoreApplication::applicationFilePath(), image);
    QVERIFY(!program.isEmpty());

    QProcess probe;
    probe.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("exec -a %1 %2 %3 %4")
                     .arg(started, program, QString::fromLatin1(kExecWindowMode), oldComm)});
    QVERIFY(probe.waitForStarted());
    const auto stop = qScopeGuard([&probe] {
        probe.kill();
        probe.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(probe.canReadLine(), 15000);
    const QByteArray held = probe.readLine().trimmed();
    if (held.startsWith("unsupported"))
        QSKIP(qPrintable(QStringLiteral("this kernel does not let a process move its arguments: ") +
                         QString::fromUtf8(held)));
    QCOMPARE(held, QByteArray("held"));

    QStringList lines = runningLines();
    QVERIFY2(lines.contains(image), qPrintable(lines.join(QLatin1Char(' '))));
    QVERIFY(!lines.contains(started));
    runningLines();

    probe.write("end\n");
    QTRY_VERIFY_WITH_TIMEOUT(probe.canReadLine(), 15000);
    QCOMPARE(probe.readLine().trimmed(), QByteArray("ended"));
    lines = runningLines();
    const QStringList probeLines =
        lines.filter(QRegularExpression(QStringLiteral("^(aft|bef|startedas)[0-9]")));
    QVERIFY2(lines.contains(started), qPrintable(probeLines.join(QLatin1Char(' '))));
    QVERIFY2(!lines.contains(oldComm), qPrintable(probeLines.join(QLatin1Char(' '))));
}

void TestProcessList::leavesOutEndedProcesses()
{
    // A child that has ended but is not reaped yet (a zombie) is not running any more: a
    // model application in that state must not keep the launcher hidden.
    const QString image = uniqueName("zmb") + QStringLiteral(".exe");
    const QString program = copyProgram(QStringLiteral("/bin/true"), image);
    QVERIFY(!program.isEmpty());
    const QByteArray path = QFile::encodeName(program);

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        execl(path.constData(), path.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    QTRY_COMPARE_WITH_TIMEOUT(processState(child), 'Z', 10000);
    const QStringList lines = runningLines();
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0); // the copy really ran
    QVERIFY(!lines.contains(image));
}

void TestProcessList::leavesOutOtherUsersProcesses()
{
    if (getuid() != 0)
        QSKIP("starting a process as another user needs root");
    const QString image = uniqueName("otheruser") + QStringLiteral(".exe");
    const QString program = copyProgram(QStringLiteral("/bin/sleep"), image);
    QVERIFY(!program.isEmpty());

    QProcess probe;
    probe.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), program, QStringLiteral("60")});
    QVERIFY(probe.waitForStarted());
    // Wait until the program itself runs under the other user, then look.
    const QString exeLink = QStringLiteral("/proc/%1/exe").arg(probe.processId());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::symLinkTarget(exeLink) == program, 10000);
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1").arg(probe.processId())).ownerId(), 65534u);
    QVERIFY(!runningLines().contains(image));

    probe.kill();
    QVERIFY(probe.waitForFinished());
}

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], kListMode) == 0)
        return printRunningNames();
    if (argc == 3 && std::strcmp(argv[1], kExecWindowMode) == 0)
        return holdTheMiddleOfAnExec(argv[2]);
    QCoreApplication app(argc, argv);
    TestProcessList test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_processlist.moc"
