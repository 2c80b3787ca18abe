// The start-up tidy-up of a store or install folder: a journal that names paths outside the folder
// moves nothing, stale staging folders go (links of that name without what they point to), and a
// folder another process installs into is left alone. The kills themselves are in
// tests/updater/tst_updaterprocess.cpp, against the real updater.
#include "unpack/interruptedinstall.h"
#include "unpack/safeunpacker.h"
#include "unpack/stagedtreecommit.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

class InterruptedInstallTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void halfDoneCommitIsFinishedTheWayItsJournalSays_data();
    void halfDoneCommitIsFinishedTheWayItsJournalSays();
    void journalNamingPathsOutsideMovesNothing_data();
    void journalNamingPathsOutsideMovesNothing();
    void staleStagingIsRemovedAndLinksAreNotFollowed();
    void folderBeingInstalledIntoIsLeftAlone();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

void InterruptedInstallTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = m_dir->filePath(QStringLiteral("install"));
    QVERIFY(QDir().mkpath(m_folder));
}

void InterruptedInstallTest::halfDoneCommitIsFinishedTheWayItsJournalSays_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<bool>("again"); // killed during the recovery itself: run it a second time
    QTest::newRow("forward") << "forward" << false;
    QTest::newRow("forward, twice") << "forward" << true;
    QTest::newRow("back (killed while undoing)") << "back" << false;
    QTest::newRow("back, twice") << "back" << true;
}

// The state a kill leaves after the first of two moves: the program is new, the data folder not
// yet in place, the old program kept as a backup.
void InterruptedInstallTest::halfDoneCommitIsFinishedTheWayItsJournalSays()
{
    QFETCH(QString, direction);
    QFETCH(bool, again);
    const QString stage =
        m_folder + QLatin1Char('/') + SafeUnpacker::stagingPrefix() + QStringLiteral("k");
    QVERIFY(writeFile(m_folder + QStringLiteral("/program.exe"), "new program"));
    QVERIFY(writeFile(stage + QStringLiteral("/content/data/readme.txt"), "new data"));
    QVERIFY(writeFile(stage + QStringLiteral("/replaced/1"), "old program"));
    QVERIFY(writeFile(m_folder + QStringLiteral("/user.txt"), "the user's"));
    const QString relative = SafeUnpacker::stagingPrefix() + QStringLiteral("k");
    const QByteArray journal =
        QStringLiteral(R"({"direction":"%1","staged":"%2/content","backups":"%2/replaced",)"
                       R"("steps":[{"from":"%2/content/program.exe","to":"program.exe",)"
                       R"("backup":"%2/replaced/1"},)"
                       R"({"from":"%2/content/data","to":"data","folder":true}]})")
            .arg(direction, relative)
            .toUtf8();
    QVERIFY(writeFile(StagedTreeCommit::journalPath(m_folder), journal));

    QString report;
    if (again) {
        QVERIFY2(StagedTreeCommit::recover(m_folder, &report), qPrintable(report));
        QVERIFY(writeFile(StagedTreeCommit::journalPath(m_folder), journal));
    }
    QVERIFY2(InterruptedInstall::tidy(m_folder, &report), qPrintable(report));
    if (direction == QLatin1String("forward")) {
        QCOMPARE(entries(m_folder),
                 (QStringList{QStringLiteral("data"), QStringLiteral("program.exe"),
                              QStringLiteral("user.txt")}));
        QCOMPARE(readAll(m_folder + QStringLiteral("/program.exe")), QByteArray("new program"));
        QCOMPARE(readAll(m_folder + QStringLiteral("/data/readme.txt")), QByteArray("new data"));
    } else {
        QCOMPARE(entries(m_folder),
                 (QStringList{QStringLiteral("program.exe"), QStringLiteral("user.txt")}));
        QCOMPARE(readAll(m_folder + QStringLiteral("/program.exe")), QByteArray("old program"));
    }
    QCOMPARE(readAll(m_folder + QStringLiteral("/user.txt")), QByteArray("the user's"));
}

void InterruptedInstallTest::journalNamingPathsOutsideMovesNothing_data()
{
    QTest::addColumn<QByteArray>("journal");
    QTest::newRow("from outside") << QByteArray(
        R"({"direction":"forward","staged":"s","backups":"b",)"
        R"("steps":[{"from":"../outside.txt","to":"program.exe"}]})");
    QTest::newRow("to outside") << QByteArray(R"({"direction":"back","staged":"s","backups":"b",)"
                                              R"("steps":[{"from":"s/x","to":"../outside.txt"}]})");
    QTest::newRow("absolute") << QByteArray(
        R"({"direction":"forward","staged":"s","backups":"b",)"
        R"("steps":[{"from":"/etc/hostname","to":"program.exe"}]})");
    QTest::newRow("not a journal") << QByteArray("garbage");
}

// The journal lies in a folder of the user's; whatever it holds, recovery never moves or removes
// anything outside the folder, and leaves the folder as it is when the journal is not its own.
void InterruptedInstallTest::journalNamingPathsOutsideMovesNothing()
{
    QFETCH(QByteArray, journal);
    const QString outside = m_dir->filePath(QStringLiteral("outside.txt"));
    QVERIFY(writeFile(outside, "outside"));
    QVERIFY(writeFile(m_folder + QStringLiteral("/program.exe"), "program"));
    QVERIFY(writeFile(m_folder + QStringLiteral("/s/x"), "staged"));
    QVERIFY(writeFile(StagedTreeCommit::journalPath(m_folder), journal));

    QString report;
    QVERIFY(!StagedTreeCommit::recover(m_folder, &report));
    QVERIFY2(report.contains(QLatin1String("left alone")), qPrintable(report));
    QCOMPARE(readAll(outside), QByteArray("outside"));
    QCOMPARE(readAll(m_folder + QStringLiteral("/program.exe")), QByteArray("program"));
    QCOMPARE(readAll(m_folder + QStringLiteral("/s/x")), QByteArray("staged"));
    QVERIFY(!InterruptedInstall::tidy(m_folder, &report));
    QCOMPARE(readAll(outside), QByteArray("outside"));
}

void InterruptedInstallTest::staleStagingIsRemovedAndLinksAreNotFollowed()
{
    const QString prefix = SafeUnpacker::stagingPrefix();
    QVERIFY(writeFile(m_folder + QLatin1Char('/') + prefix + QStringLiteral("abc/content/a.bin"),
                      "half a package"));
    const QString target = m_dir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(writeFile(target + QStringLiteral("/keep.txt"), "keep"));
    QVERIFY(QFile::link(target, m_folder + QLatin1Char('/') + prefix + QStringLiteral("link")));
    QVERIFY(writeFile(m_folder + QStringLiteral("/program.exe"), "program"));

    QString report;
    QVERIFY2(InterruptedInstall::tidy(m_folder, &report), qPrintable(report));
    QCOMPARE(entries(m_folder), QStringList{QStringLiteral("program.exe")});
    QCOMPARE(readAll(target + QStringLiteral("/keep.txt")), QByteArray("keep"));
}

// An updater unpacking into the folder holds its install lock; the launcher started meanwhile
// must not sweep the staging folder from under it.
void InterruptedInstallTest::folderBeingInstalledIntoIsLeftAlone()
{
    const QString staging =
        m_folder + QLatin1Char('/') + SafeUnpacker::stagingPrefix() + QStringLiteral("busy");
    QVERIFY(writeFile(staging + QStringLiteral("/content/a.bin"), "being written"));
    {
        std::unique_ptr<QLockFile> held(InterruptedInstall::lock(m_folder, 0));
        QVERIFY(held);
        QString report;
        QVERIFY(!InterruptedInstall::tidy(m_folder, &report));
        QVERIFY(QFileInfo::exists(staging + QStringLiteral("/content/a.bin")));
    }
    QVERIFY(InterruptedInstall::tidy(m_folder));
    QVERIFY(!QFileInfo::exists(staging));
}

QTEST_GUILESS_MAIN(InterruptedInstallTest)
#include "tst_interruptedinstall.moc"
