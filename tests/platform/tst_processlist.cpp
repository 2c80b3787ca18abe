// The running-program list the launcher searches for model applications: real processes are
// started under chosen names and looked for.
#include "platform/processlist.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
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

} // namespace

class TestProcessList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void listsThisTestProgram();
    void listsProgramFileAndStartedName();
    void followsAProcessThatStartsAnotherProgram();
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

void TestProcessList::listsThisTestProgram()
{
    QVERIFY(runningLines().contains(QCoreApplication::applicationName()));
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
    QTRY_VERIFY_WITH_TIMEOUT(runningLines().contains(image), 10000);
    const QStringList lines = runningLines();
    QVERIFY2(lines.contains(started), qPrintable(lines.join(QLatin1Char(' '))));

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
    QTRY_VERIFY_WITH_TIMEOUT(runningLines().contains(first), 10000);
    QVERIFY(!runningLines().contains(second));

    QFile flag(go);
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    QTRY_VERIFY_WITH_TIMEOUT(runningLines().contains(second), 10000);
    // A listing taken in the middle of the exec may still name the old arguments; the next one
    // must not.
    runningLines();
    const QStringList lines = runningLines();
    QVERIFY(lines.contains(started));
    QVERIFY(!lines.contains(first));

    probe.kill();
    QVERIFY(probe.waitForFinished());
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

QTEST_GUILESS_MAIN(TestProcessList)
#include "tst_processlist.moc"
