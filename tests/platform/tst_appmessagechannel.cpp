// The launcher's application-message channel with real sockets and real senders: the client
// library, the command-line tool and raw local sockets that misbehave.
#include "platform/appmessagechannel.h"
#include "platform/appmessageclient.h"
#include "platform/linux/appmessagefolder.h"
#include "platform/privateruntimefolder.h"
#include "tests/support/testpaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Each test listens under its own title, so tests never meet another run's launcher.
QString uniqueTitle()
{
    return QStringLiteral("Quillomat（V1.0.0）-test-%1")
        .arg(QRandomGenerator::global()->bounded(1000000000));
}

bool send(const QString &title, const QByteArray &payload, std::string *error = nullptr)
{
    return appmessage::sendToLauncher(title.toStdString(), payload.toStdString(), error);
}

mode_t modeOf(const QString &path)
{
    struct stat info;
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// A socket file nobody listens on any more, as a launcher killed with SIGKILL leaves behind.
bool leaveStaleSocket(const QByteArray &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                    ::listen(fd, 1) == 0;
    close(fd);
    return ok;
}

QString runtimeDir()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}

} // namespace

class TestAppMessageChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void deliversWhatTheClientSent();
    void socketIsUserOnly();
    void cutsAtFirstZeroByte();
    void bigMessageIsCutAt64KiB();
    void clientThatNeverClosesIsCutAfterTwoSeconds();
    void secondLauncherIsRefusedWhileTheFirstLives();
    void staleSocketOfDeadLauncherIsReplaced();
    void somethingElseInTheWayIsLeftAlone();
    void closeRemovesOnlyItsOwnSocket();
    void privateFolderWhenNoRuntimeFolder();
    void sameFolderAsTheInstanceLock_data();
    void sameFolderAsTheInstanceLock();
    void privateFolderChecks();
    void homeThatOthersControlIsPassedOver_data();
    void homeThatOthersControlIsPassedOver();
    void homeTooLongForASocketIsRefused();
    void clientRefusals();
    void commandLineTool();
};

void TestAppMessageChannel::initTestCase()
{
    // Every test gets a runtime folder of its own from CTest; a bare run makes one.
    if (runtimeDir().isEmpty()) {
        static QTemporaryDir dir;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    }
}

void TestAppMessageChannel::deliversWhatTheClientSent()
{
    const QString title = uniqueTitle();
    AppMessageChannel channel;
    QVERIFY2(channel.listen(title), qPrintable(channel.errorString()));
    QCOMPARE(channel.socketPath(), runtimeDir() + QLatin1Char('/') + title);
    QSignalSpy received(&channel, &AppMessageChannel::messageReceived);

    const QByteArray message("0123456789abcdef0123456789abcdef__MR__close");
    std::string error;
    QVERIFY2(send(title, message, &error), error.c_str());
    QVERIFY(received.wait(10000));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toByteArray(), message);

    // Several senders, one after the other: each message arrives whole and once.
    QVERIFY(send(title, "a__MR__close"));
    QVERIFY(send(title, "b__MR__not_support_model"));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3, 10000);
    QCOMPARE(received.at(1).at(0).toByteArray(), QByteArray("a__MR__close"));
    QCOMPARE(received.at(2).at(0).toByteArray(), QByteArray("b__MR__not_support_model"));
}

void TestAppMessageChannel::socketIsUserOnly()
{
    // Even a permissive umask must not open the socket to other users for a moment.
    const mode_t previous = umask(0);
    AppMessageChannel channel;
    const bool listening = channel.listen(uniqueTitle());
    umask(previous);
    QVERIFY2(listening, qPrintable(channel.errorString()));
    const mode_t mode = modeOf(channel.socketPath());
    QVERIFY(S_ISSOCK(mode));
    QCOMPARE(mode & 07777, mode_t(0600));
}

void TestAppMessageChannel::cutsAtFirstZeroByte()
{
    const QString title = uniqueTitle();
    AppMessageChannel channel;
    QVERIFY(channel.listen(title));
    QSignalSpy received(&channel, &AppMessageChannel::messageReceived);
    QVERIFY(send(title, QByteArray("tok__MR__close\0tail__MR__open", 29)));
    QVERIFY(received.wait(10000));
    QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("tok__MR__close"));
}

void TestAppMessageChannel::bigMessageIsCutAt64KiB()
{
    const QString title = uniqueTitle();
    AppMessageChannel channel;
    QVERIFY(channel.listen(title));
    QSignalSpy received(&channel, &AppMessageChannel::messageReceived);

    QByteArray mebibyte(1024 * 1024, 'x');
    for (int i = 0; i < mebibyte.size(); i += 997)
        mebibyte[i] = char('a' + i % 26);
    QLocalSocket sender;
    sender.connectToServer(channel.socketPath(), QIODevice::WriteOnly);
    QVERIFY(sender.waitForConnected(5000));
    sender.write(mebibyte);
    // The sender keeps writing and never closes: the launcher stops at the cap all the same,
    // without waiting for the time limit.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(received.wait(10000));
    QCOMPARE(received.at(0).at(0).toByteArray(), mebibyte.left(AppMessageChannel::maxMessageBytes));
    QVERIFY2(clock.elapsed() < AppMessageChannel::messageTimeLimitMs,
             qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QLocalSocket::UnconnectedState, 10000);

    // The library refuses what the launcher would cut, instead of sending it.
    std::string error;
    QVERIFY(!send(title, mebibyte, &error));
    QVERIFY2(QByteArray::fromStdString(error).contains("at most 65536"), error.c_str());

    // Exactly the cap still goes through whole.
    const QByteArray full = mebibyte.left(AppMessageChannel::maxMessageBytes);
    QVERIFY2(send(title, full, &error), error.c_str());
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 10000);
    QCOMPARE(received.at(1).at(0).toByteArray(), full);
    QCOMPARE(received.size(), 2);
}

void TestAppMessageChannel::clientThatNeverClosesIsCutAfterTwoSeconds()
{
    const QString title = uniqueTitle();
    AppMessageChannel channel;
    QVERIFY(channel.listen(title));
    QSignalSpy received(&channel, &AppMessageChannel::messageReceived);

    QLocalSocket hanging;
    hanging.connectToServer(channel.socketPath(), QIODevice::WriteOnly);
    QVERIFY(hanging.waitForConnected(5000));
    hanging.write("tok__MR__close");
    QVERIFY(hanging.waitForBytesWritten(5000));
    QElapsedTimer clock;
    clock.start();

    // Meanwhile other senders are not held up.
    QVERIFY(send(title, "other__MR__close"));
    QVERIFY(received.wait(10000));
    QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("other__MR__close"));
    QVERIFY(clock.elapsed() < AppMessageChannel::messageTimeLimitMs);

    // What the silent sender wrote counts once the time limit is over, and it is hung up on.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 15000);
    QCOMPARE(received.at(1).at(0).toByteArray(), QByteArray("tok__MR__close"));
    QVERIFY2(clock.elapsed() >= AppMessageChannel::messageTimeLimitMs - 100,
             qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(hanging.state(), QLocalSocket::UnconnectedState, 10000);
}

void TestAppMessageChannel::secondLauncherIsRefusedWhileTheFirstLives()
{
    const QString title = uniqueTitle();
    AppMessageChannel first;
    QVERIFY(first.listen(title));
    QSignalSpy firstReceived(&first, &AppMessageChannel::messageReceived);

    AppMessageChannel second;
    QSignalSpy secondReceived(&second, &AppMessageChannel::messageReceived);
    QVERIFY(!second.listen(title));
    QVERIFY2(second.errorString().contains(QLatin1String("another launcher answers")),
             qPrintable(second.errorString()));
    QVERIFY(!second.isListening());

    // The first launcher keeps its socket and gets the messages; the second's check of it
    // was not taken for a message.
    QVERIFY(send(title, "tok__MR__close"));
    QVERIFY(firstReceived.wait(10000));
    QCOMPARE(firstReceived.size(), 1);
    QCOMPARE(firstReceived.at(0).at(0).toByteArray(), QByteArray("tok__MR__close"));
    QCOMPARE(secondReceived.size(), 0);

    // Once the first has gone, the next launcher listens.
    first.close();
    QVERIFY2(second.listen(title), qPrintable(second.errorString()));
}

void TestAppMessageChannel::staleSocketOfDeadLauncherIsReplaced()
{
    const QString title = uniqueTitle();
    const QString path = runtimeDir() + QLatin1Char('/') + title;
    QVERIFY(leaveStaleSocket(QFile::encodeName(path)));
    QVERIFY(S_ISSOCK(modeOf(path)));

    AppMessageChannel channel;
    QVERIFY2(channel.listen(title), qPrintable(channel.errorString()));
    QSignalSpy received(&channel, &AppMessageChannel::messageReceived);
    QVERIFY(send(title, "tok__MR__close"));
    QVERIFY(received.wait(10000));
    QCOMPARE(modeOf(path) & 07777, mode_t(0600));
}

void TestAppMessageChannel::somethingElseInTheWayIsLeftAlone()
{
    const QString title = uniqueTitle();
    const QString path = runtimeDir() + QLatin1Char('/') + title;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("user data");
    file.close();

    AppMessageChannel channel;
    QVERIFY(!channel.listen(title));
    QVERIFY2(channel.errorString().contains(QLatin1String("not a socket")),
             qPrintable(channel.errorString()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("user data"));
    QFile::remove(path);
}

void TestAppMessageChannel::closeRemovesOnlyItsOwnSocket()
{
    const QString title = uniqueTitle();
    QString path;
    {
        AppMessageChannel channel;
        QVERIFY(channel.listen(title));
        path = channel.socketPath();
        QVERIFY(QFileInfo::exists(path));
    }
    QVERIFY(!QFileInfo::exists(path)); // gone with the channel

    // A socket that was replaced under a closing channel (by hand, say) is not its to remove.
    AppMessageChannel channel;
    QVERIFY(channel.listen(title));
    QVERIFY(QFile::remove(path));
    QVERIFY(leaveStaleSocket(QFile::encodeName(path)));
    channel.close();
    QVERIFY(S_ISSOCK(modeOf(path)));
    QFile::remove(path);
}

void TestAppMessageChannel::privateFolderWhenNoRuntimeFolder()
{
    // A short home: the test titles are longer than the launcher's own.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/h-XXXXXX"));
    QVERIFY(home.isValid());
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedHome = qgetenv("HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString title = uniqueTitle();
    AppMessageChannel channel;
    const bool listening = channel.listen(title);
    QSignalSpy received(&channel, &AppMessageChannel::messageReceived);
    const bool sent = listening && send(title, "tok__MR__close");
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("HOME", savedHome);
    QVERIFY2(listening, qPrintable(channel.errorString()));

    // Under the user's own home, never in the shared temporary folder.
    const QString folder = QFileInfo(channel.socketPath()).path();
    QCOMPARE(QFileInfo(folder).path(), home.path());
    const mode_t mode = modeOf(folder);
    QVERIFY(S_ISDIR(mode));
    QCOMPARE(mode & 07777, mode_t(0700));
    QVERIFY(sent);
    QVERIFY(received.wait(10000));
}

void TestAppMessageChannel::sameFolderAsTheInstanceLock_data()
{
    QTest::addColumn<QString>("runtime"); // "unset", "private", "open"
    QTest::addColumn<QString>("home");    // "own", or "long" (only a short name fits)
    QTest::newRow("runtime folder") << QStringLiteral("private") << QStringLiteral("own");
    QTest::newRow("runtime folder open to others")
        << QStringLiteral("open") << QStringLiteral("own");
    QTest::newRow("no runtime folder") << QStringLiteral("unset") << QStringLiteral("own");
    QTest::newRow("no runtime folder, long home")
        << QStringLiteral("unset") << QStringLiteral("long");
}

void TestAppMessageChannel::sameFolderAsTheInstanceLock()
{
    // The client library has no Qt and finds the folder on its own; it must land where the
    // launcher listens, whatever the environment.
    QFETCH(QString, runtime);
    QFETCH(QString, home);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedHome = qgetenv("HOME");
    QString homePath = scratch.path();
    if (home == QLatin1String("long")) {
        homePath += QLatin1Char('/') + QString(75 - homePath.size(), QLatin1Char('h'));
        QVERIFY(QDir().mkdir(homePath));
    }
    const QString runtimePath = scratch.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkdir(runtimePath));
    QFile::setPermissions(runtimePath, runtime == QLatin1String("open")
                                           ? QFile::Permissions(0x7755)
                                           : QFile::Permissions(0x7700));
    if (runtime == QLatin1String("unset"))
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimePath));
    qputenv("HOME", QFile::encodeName(homePath) + "//");

    QString whyNot;
    const QString launcherFolder = platform::privateRuntimeFolder(&whyNot);
    std::string clientFolder;
    std::string error;
    const bool found = appmessage::socketFolder(true, &clientFolder, &error);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("HOME", savedHome);
    QVERIFY2(!launcherFolder.isEmpty(), qPrintable(whyNot));
    QVERIFY2(found, error.c_str());
    QCOMPARE(QString::fromStdString(clientFolder), launcherFolder);
    if (runtime == QLatin1String("private"))
        QCOMPARE(launcherFolder, runtimePath);
    else if (home == QLatin1String("long") ||
             QFile::encodeName(homePath).size() + 19 > 108 - 2 - 24) // deep temporary folder
        QCOMPARE(launcherFolder, homePath + QStringLiteral("/.qmr"));
    else
        QCOMPARE(launcherFolder, homePath + QStringLiteral("/.quillomat-runtime"));
}

void TestAppMessageChannel::privateFolderChecks()
{
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString expected = parent.path() + QStringLiteral("/.quillomat-runtime");
    const QByteArray path = QFile::encodeName(expected);
    const std::string base = path.toStdString();
    std::string folder;
    std::string error;

    // Missing: not made up by a client, created 0700 by a launcher whatever the umask.
    QVERIFY(!appmessage::privateFolder(base, false, &folder, &error));
    const mode_t previous = umask(0);
    const bool created = appmessage::privateFolder(base, true, &folder, &error);
    umask(previous);
    QVERIFY2(created, error.c_str());
    QCOMPARE(QString::fromStdString(folder), expected);
    QCOMPARE(modeOf(expected) & 07777, mode_t(0700));

    // Opened to others: refused, and not quietly repaired.
    QCOMPARE(chmod(path.constData(), 0755), 0);
    QVERIFY(!appmessage::privateFolder(base, true, &folder, &error));
    QVERIFY2(QByteArray::fromStdString(error).contains("mode must be 0700"), error.c_str());
    QCOMPARE(modeOf(expected) & 07777, mode_t(0755));

    // Another user's folder, even with the right mode.
    QCOMPARE(chmod(path.constData(), 0700), 0);
    if (getuid() == 0) {
        QCOMPARE(chown(path.constData(), 65534, 65534), 0);
        QVERIFY(!appmessage::privateFolder(base, true, &folder, &error));
        QVERIFY2(QByteArray::fromStdString(error).contains("belongs to user 65534"), error.c_str());
        QCOMPARE(chown(path.constData(), 0, 0), 0);
    }
    QVERIFY(appmessage::privateFolder(base, false, &folder, &error));

    // A symbolic link to a proper folder (someone else's link, pointing where they like).
    QVERIFY(QDir(expected).removeRecursively());
    QVERIFY(QDir().mkdir(parent.filePath(QStringLiteral("elsewhere"))));
    QCOMPARE(
        chmod(QFile::encodeName(parent.filePath(QStringLiteral("elsewhere"))).constData(), 0700),
        0);
    QVERIFY(QFile::link(parent.filePath(QStringLiteral("elsewhere")), expected));
    QVERIFY(!appmessage::privateFolder(base, true, &folder, &error));
    QVERIFY2(QByteArray::fromStdString(error).contains("is not a folder"), error.c_str());

    // A plain file.
    QVERIFY(QFile::remove(expected));
    QFile file(expected);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!appmessage::privateFolder(base, true, &folder, &error));
    QVERIFY2(QByteArray::fromStdString(error).contains("is not a folder"), error.c_str());
}

void TestAppMessageChannel::homeThatOthersControlIsPassedOver_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("writable by others") << QStringLiteral("0777");
    QTest::newRow("writable by the group") << QStringLiteral("0775");
    QTest::newRow("another user's") << QStringLiteral("foreign");
    QTest::newRow("unset") << QStringLiteral("unset");
    QTest::newRow("relative") << QStringLiteral("relative");
}

void TestAppMessageChannel::homeThatOthersControlIsPassedOver()
{
    // $HOME may name a folder someone else could make our folder in first (su keeps the invoking
    // user's); then the home the user database gives this user counts, and no shared folder.
    QFETCH(QString, how);
    if (how == QLatin1String("foreign") && getuid() != 0)
        QSKIP("making a folder of another user needs root");
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QByteArray home = QFile::encodeName(scratch.path());
    if (how == QLatin1String("foreign"))
        QCOMPARE(chown(home.constData(), 65534, 65534), 0);
    else if (how.startsWith(QLatin1Char('0')))
        QCOMPARE(chmod(home.constData(), mode_t(how.toUInt(nullptr, 8))), 0);
    const QByteArray savedHome = qgetenv("HOME");
    if (how == QLatin1String("unset"))
        qunsetenv("HOME");
    else if (how == QLatin1String("relative"))
        qputenv("HOME", "home");
    else
        qputenv("HOME", home);
    std::string folder;
    std::string error;
    // Not created: the database home is the real one of whoever runs the test.
    const bool found = appmessage::homeRuntimeFolder(false, &folder, &error);
    qputenv("HOME", savedHome);
    const QString outcome = QString::fromStdString(found ? folder : error);
    QVERIFY2(!outcome.contains(scratch.path()), qPrintable(outcome));
    QVERIFY2(!outcome.contains(QDir::tempPath() + QStringLiteral("/quillomat")),
             qPrintable(outcome));
    const QString databaseHome = QFile::decodeName(getpwuid(geteuid())->pw_dir);
    QVERIFY2(outcome.contains(databaseHome), qPrintable(outcome));
}

void TestAppMessageChannel::homeTooLongForASocketIsRefused()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString home = scratch.path() + QLatin1Char('/') + QString(90, QLatin1Char('h'));
    QVERIFY(QDir().mkdir(home));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));
    std::string folder;
    std::string error;
    const bool found = appmessage::homeRuntimeFolder(true, &folder, &error);
    qputenv("HOME", savedHome);
    QVERIFY2(!found, folder.c_str());
    QVERIFY2(QByteArray::fromStdString(error).contains("too long"), error.c_str());
    QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestAppMessageChannel::clientRefusals()
{
    std::string error;
    // Nobody listening under that title.
    QVERIFY(!send(uniqueTitle(), "tok__MR__close", &error));
    QVERIFY2(QByteArray::fromStdString(error).contains("no launcher listens"), error.c_str());
    // Titles that would lead out of the folder never name a socket, on either side.
    for (const char *title : {"", ".", "..", "../Quillomat", "a/b"}) {
        QVERIFY(!send(QString::fromLatin1(title), "tok__MR__close", &error));
        QVERIFY2(QByteArray::fromStdString(error).contains("cannot name a file"), error.c_str());
        AppMessageChannel channel;
        QVERIFY(!channel.listen(QString::fromLatin1(title)));
    }
}

void TestAppMessageChannel::commandLineTool()
{
    const QString tool = testpaths::binaryDir() + QStringLiteral("/bin/quillomat-appmsg");
    const QString title = uniqueTitle();
    AppMessageChannel channel;
    QVERIFY(channel.listen(title));
    QSignalSpy received(&channel, &AppMessageChannel::messageReceived);

    QProcess process;
    process.start(tool, {title, QStringLiteral("tok__MR__not_support_model")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(received.wait(10000));
    QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("tok__MR__not_support_model"));

    channel.close();
    process.start(tool, {title, QStringLiteral("tok__MR__close")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardError().contains("no launcher listens"));

    process.start(tool, {title});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("Usage: quillomat-appmsg"));
}

QTEST_GUILESS_MAIN(TestAppMessageChannel)
#include "tst_appmessagechannel.moc"
