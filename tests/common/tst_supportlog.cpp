// The support log: stamped lines, two capped files with the older one dropped, the machine
// identity of download-log bodies shortened, and the process's message handler chained.
#include "common/supportlog.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Reads the file as UTF-8 and splits it on newlines. A missing or unreadable file gives an empty
// list. The empty piece after a trailing newline is dropped, so "a\nb\n" gives two lines, not
// three.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The text of a stamped line, without its time stamp and kind.
QString textOf(const QString &line)
{
    return line.section(QLatin1Char(' '), 2);
}

// Only recordMessage appends here and nothing clears it, so the exact comparison in the handler
// test holds only when that test runs once in the process.
QStringList recorded;
// Holds the handler that was in place before recordMessage was installed, so it can be put back
// once the support log has been checked.
QtMessageHandler s_default = nullptr;
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    recorded << text;
}

// Shortened forms in the expectations keep the first six characters of this value followed by
// "...".
const QString identity = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015");

} // namespace

class SupportLogTest : public QObject
{
    Q_OBJECT
private slots:
    void linesAreStampedWithTheirKind();
    void twoFilesAtMostTheCapEachAndTheOldestDropped_data();
    void twoFilesAtMostTheCapEachAndTheOldestDropped();
    void identityInFormBodiesIsShortened_data();
    void identityInFormBodiesIsShortened();
    void installedHandlerWritesTheFileAndKeepsThePreviousHandler();
    void unwritableFolderLosesOnlyTheFile();
};

void SupportLogTest::linesAreStampedWithTheirKind()
{
    QTemporaryDir dir;
    SupportLog log(dir.filePath(QStringLiteral("state/quillomat")), QStringLiteral("quillomat"));
    // The nested folders need not exist beforehand. The file is named after the second argument
    // with ".log" added.
    QCOMPARE(log.currentPath(), dir.filePath(QStringLiteral("state/quillomat/quillomat.log")));
    // Set back a millisecond so a stamp written in the same millisecond as this reading still
    // counts as not earlier.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    QVERIFY(log.write(QtDebugMsg, QStringLiteral("close windows~~~~~~~~~~~~")));
    // A text with a newline becomes two stamped lines of the same kind, which is why three writes
    // give four lines.
    QVERIFY(log.write(QtWarningMsg, QStringLiteral("two\nlines")));
    QVERIFY(log.write(QtInfoMsg, QStringLiteral("中文 text")));

    const QStringList lines = linesOf(log.currentPath());
    QCOMPARE(lines.size(), 4);
    const QRegularExpression stamped(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z) (\\w+) (.*)$"));
    const QStringList kinds{QStringLiteral("debug"), QStringLiteral("warning"),
                            QStringLiteral("warning"), QStringLiteral("info")};
    const QStringList texts{QStringLiteral("close windows~~~~~~~~~~~~"), QStringLiteral("two"),
                            QStringLiteral("lines"), QStringLiteral("中文 text")};
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = stamped.match(lines.at(i));
        QVERIFY2(m.hasMatch(), qPrintable(lines.at(i)));
        const QDateTime at = QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
        QVERIFY2(at >= before && at <= QDateTime::currentDateTimeUtc(), qPrintable(lines.at(i)));
        QCOMPARE(m.captured(2), kinds.at(i));
        QCOMPARE(m.captured(3), texts.at(i));
    }
    // A few short lines never fill the current file, so no previous file is created.
    QVERIFY(!QFile::exists(log.previousPath()));
}

void SupportLogTest::twoFilesAtMostTheCapEachAndTheOldestDropped_data()
{
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<int>("lineLength");
    // The line length sets how many writes are made: for the small cap, 4000 * 5 / 2 / 90 = 111
    // lines.
    QTest::newRow("the program's cap, 1 MiB") << SupportLog::kDefaultCap << 700;
    QTest::newRow("a small cap") << qint64(4000) << 90;
}

void SupportLogTest::twoFilesAtMostTheCapEachAndTheOldestDropped()
{
    QFETCH(qint64, cap);
    QFETCH(int, lineLength);
    QTemporaryDir dir;
    SupportLog log(dir.path(), QStringLiteral("quillomat"), cap);
    // Enough for two and a half files: the first one written is gone at the end.
    const int count = int(cap * 5 / 2 / lineLength);
    for (int i = 0; i < count; ++i) {
        QString text = QStringLiteral("line %1 ").arg(i, 6, 10, QLatin1Char('0'));
        text += QString(lineLength - text.size(), QLatin1Char('x'));
        QVERIFY(log.write(QtDebugMsg, text));
    }
    const QFileInfo current(log.currentPath());
    const QFileInfo previous(log.previousPath());
    QVERIFY(previous.exists());
    QVERIFY2(current.size() <= cap, qPrintable(QString::number(current.size())));
    QVERIFY2(previous.size() <= cap, qPrintable(QString::number(previous.size())));
    // Each file is filled before it is replaced.
    QVERIFY(previous.size() > cap - 2 * (lineLength + 40));
    // Hidden files are counted too, so any third, older file left behind would show up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // The two files hold the newest lines without a gap; the oldest lines are gone.
    const QStringList lines = linesOf(log.previousPath()) + linesOf(log.currentPath());
    QVERIFY(textOf(lines.last())
                .startsWith(QStringLiteral("line %1 ").arg(count - 1, 6, 10, QLatin1Char('0'))));
    const int first = textOf(lines.first()).section(QLatin1Char(' '), 1, 1).toInt();
    QVERIFY(first > 0);
    // Consecutive numbers across both files show that no line was lost when the files were
    // switched.
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(textOf(lines.at(i)).section(QLatin1Char(' '), 1, 1).toInt(), first + i);
}

void SupportLogTest::identityInFormBodiesIsShortened_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("download log body")
        << QStringLiteral("download log: type=2&macName=DSP-408&originVersion=V1.0&equipmentId=") +
               identity
        << QStringLiteral("download log: type=2&macName=DSP-408&originVersion=V1.0"
                          "&equipmentId=9f86d0...");
    QTest::newRow("collection body, quoted, identity not last")
        << QStringLiteral("arguments: \"type=2&equipmentId=%1&x=1\"").arg(identity)
        << QStringLiteral("arguments: \"type=2&equipmentId=9f86d0...&x=1\"");
    QTest::newRow("two bodies") << QStringLiteral("equipmentId=%1 equipmentId=%1").arg(identity)
                                << QStringLiteral("equipmentId=9f86d0... equipmentId=9f86d0...");
    // A three-character value is left as it is, with no "..." added.
    QTest::newRow("short value kept")
        << QStringLiteral("equipmentId=abc") << QStringLiteral("equipmentId=abc");
    // An empty value has nothing to shorten, and the field after it stays untouched.
    QTest::newRow("empty value") << QStringLiteral("equipmentId=&a=b")
                                 << QStringLiteral("equipmentId=&a=b");
    QTest::newRow("no identity") << QStringLiteral("[version] V1.0.0")
                                 << QStringLiteral("[version] V1.0.0");
}

void SupportLogTest::identityInFormBodiesIsShortened()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Checked both through the static function and through write, so the shortening is also
    // applied on the way into the file.
    QCOMPARE(SupportLog::shortenIdentity(text), expected);

    QTemporaryDir dir;
    SupportLog log(dir.path(), QStringLiteral("quillomat"));
    QVERIFY(log.write(QtDebugMsg, text));
    const QByteArray file = linesOf(log.currentPath()).join(QLatin1Char('\n')).toUtf8();
    // The full identity must not appear anywhere in the written bytes.
    QVERIFY(!file.contains(identity.toUtf8()));
    QCOMPARE(textOf(QString::fromUtf8(file)), expected);
}

void SupportLogTest::installedHandlerWritesTheFileAndKeepsThePreviousHandler()
{
    QTemporaryDir dir;
    // Installed first, so that it is the previous handler that SupportLog::install has to keep
    // calling.
    s_default = qInstallMessageHandler(&recordMessage);
    const QString path =
        SupportLog::install(dir.filePath(QStringLiteral("quillomat")), QStringLiteral("quillomat"));
    // install returns the path of the current log file inside the given folder.
    QCOMPARE(path, dir.filePath(QStringLiteral("quillomat/quillomat.log")));
    // qDebug quotes the QString argument, which is why the expected text has quotes around the
    // shortened body.
    qDebug() << "download log:" << QStringLiteral("type=2&equipmentId=") + identity;
    qWarning("a warning");
    // Puts the original handler back, so later test output does not go to the recorder or the log.
    qInstallMessageHandler(s_default);

    // The handler in place before still sees every line, with the identity shortened too.
    QCOMPARE(recorded,
             (QStringList{QStringLiteral("download log: \"type=2&equipmentId=9f86d0...\""),
                          QStringLiteral("a warning")}));
    const QStringList lines = linesOf(path);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(textOf(lines.at(0)), recorded.at(0));
    // Compared from the kind onward, since the stamp differs from run to run.
    QCOMPARE(lines.at(1).section(QLatin1Char(' '), 1), QStringLiteral("warning a warning"));
}

void SupportLogTest::unwritableFolderLosesOnlyTheFile()
{
    QTemporaryDir dir;
    // A file where the folder should be: nothing can be created there, whoever runs the test.
    QFile blocker(dir.filePath(QStringLiteral("state")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SupportLog log(dir.filePath(QStringLiteral("state")), QStringLiteral("quillomat"));
    // write returns false when the file cannot be written. The second call shows that a failed
    // attempt leaves the object callable, and it fails the same way again.
    QVERIFY(!log.write(QtDebugMsg, QStringLiteral("lost for the file")));
    QVERIFY(!log.write(QtDebugMsg, QStringLiteral("again")));
}

QTEST_GUILESS_MAIN(SupportLogTest)
#include "tst_supportlog.moc"
