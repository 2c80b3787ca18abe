/*
 * Tests the package unpacker against ZIP files that a Python script builds on demand, each in a
 * fresh temporary root. A package is unpacked either in one call to unpack, or in two steps:
 * extract writes it into a staging folder inside the store, and commit then moves it over the
 * installed files. For each refused package the test compares a snapshot of the whole root before
 * and after, so that any stray file, link or staging folder shows up as a difference. The last two
 * tests check the entry-name and entry-kind rules of ArchiveEntryPolicy directly, without any
 * archive.
 */
#include "common/servicelimits.h"
#include "tests/support/testpaths.h"
#include "unpack/archiveentrypolicy.h"
#include "unpack/safeunpacker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <archive_entry.h>

#include <csignal>
#include <sys/resource.h>

// Every case unpacks into <root>/store, which already holds an installed program and a file of
// the user's; <root>/outside stands for everything beyond the store. A refused package must leave
// the whole root byte for byte as it was, without a staging folder.
class TestSafeUnpacker : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test, so every case starts from the same store and outside folder.
    void init();
    // Removes the packages folder explicitly because it lies outside the temporary root; resetting
    // m_root then deletes the root itself.
    void cleanup();

    void installsSoundPackageKeepingOtherFiles();
    void installsZip64Package();
    void installsPackageMadeOnWindows();
    void keepsOldProgramUntilCommit();
    void removesStagingWhenNotCommitted();
    void refusesFaultyPackage_data();
    void refusesFaultyPackage();
    void refusesMissingArchive();
    void refusesPackageBeyondLimits_data();
    void refusesPackageBeyondLimits();
    void writeFailureLeavesStoreAsItWas();
    void failedCommitRestoresReplacedFiles();
    void doesNotMergeThroughLinkedFolder();
    void entryNames_data();
    void entryNames();
    void refusesLinkAndSpecialEntries();

private:
    // Returns the path of the built package, or an empty string when the script fails, so every
    // caller checks isEmpty first.
    QString makeZip(const QString &kind, const QString &argument = QString());
    // Maps each path relative to the root to its content, to the word "folder", or to "link:" plus
    // the link target. Two snapshots are equal only if nothing was added, removed, changed or
    // relinked.
    QMap<QString, QByteArray> snapshot() const;
    // Lists whatever in the store still carries the staging prefix, which would mean a staging
    // folder was left behind.
    QStringList stagingLeftovers() const;
    static QByteArray read(const QString &path);
    static bool write(const QString &path, const QByteArray &data);

    // Held by pointer so that init can make a new directory for each test and cleanup can delete
    // it early.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_store;
    QString m_outside;
    // Kept beside the root rather than inside it, so built packages never show up in a snapshot.
    QString m_packages;
};

void TestSafeUnpacker::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_store = m_root->filePath(QStringLiteral("store"));
    m_outside = m_root->filePath(QStringLiteral("outside"));
    // Packages live in their own folder so that snapshots of the root ignore them.
    m_packages =
        QDir::tempPath() + QStringLiteral("/packages-") + QFileInfo(m_root->path()).fileName();
    // All three folders must exist before the fixture files are written, because write does not
    // create parent folders.
    QVERIFY(QDir().mkpath(m_store) && QDir().mkpath(m_outside) && QDir().mkpath(m_packages));
    // This old program and the user's file are what a refused package must leave untouched.
    QVERIFY(write(m_store + QStringLiteral("/Model.exe"), "old program\n"));
    QVERIFY(write(m_store + QStringLiteral("/keep.txt"), "the user's\n"));
    QVERIFY(write(m_outside + QStringLiteral("/untouched.txt"), "outside\n"));
}

void TestSafeUnpacker::cleanup()
{
    QDir(m_packages).removeRecursively();
    m_root.reset();
}

QString TestSafeUnpacker::makeZip(const QString &kind, const QString &argument)
{
    // The script is found through the source tree, so these tests depend on python3 and the
    // checked-out sources, not only on the build.
    const QString script = testpaths::sourceDir() + QStringLiteral("/tests/unpack/makezip.py");
    // The package is named after its kind. A second build of the same kind within one test
    // overwrites the first.
    const QString out = m_packages + QLatin1Char('/') + kind + QStringLiteral(".zip");
    QStringList arguments{script, kind, out};
    if (!argument.isEmpty())
        arguments << argument;
    QProcess python;
    python.start(QStringLiteral("python3"), arguments);
    // waitForFinished returns false on timeout or when python3 cannot be started. A nonzero exit
    // code means the script itself refused the arguments.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << "makezip.py failed:" << python.readAllStandardError();
        return QString();
    }
    return out;
}

QMap<QString, QByteArray> TestSafeUnpacker::snapshot() const
{
    QMap<QString, QByteArray> files;
    // Hidden and System are included so that dot-named entries and broken links are also captured.
    // Without FollowSymlinks the iterator does not descend into linked folders.
    QDirIterator it(m_root->path(),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(m_root->path()).relativeFilePath(path);
        // isSymLink is tested before isDir because isDir follows the link. A link to a folder
        // would otherwise be recorded as a plain folder, and a change of its target would go
        // unnoticed.
        if (info.isSymLink())
            files.insert(relative, "link:" + QFile::encodeName(info.symLinkTarget()));
        else if (info.isDir())
            files.insert(relative, "folder");
        else
            files.insert(relative, read(path));
    }
    return files;
}

QStringList TestSafeUnpacker::stagingLeftovers() const
{
    // Only the top level of the store is listed, since staging folders are created directly inside
    // it.
    return QDir(m_store).entryList({SafeUnpacker::stagingPrefix() + QLatin1Char('*')},
                                   QDir::AllEntries | QDir::Hidden);
}

QByteArray TestSafeUnpacker::read(const QString &path)
{
    QFile file(path);
    // The marker keeps an unreadable file from looking like an empty one when contents are
    // compared.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool TestSafeUnpacker::write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // Fails on a short write as well as on a failed open. WriteOnly also truncates any existing
    // file.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The sound package replaces Model.exe and adds data/readme.txt; keep.txt is not in it and must
// survive the install.
void TestSafeUnpacker::installsSoundPackageKeepingOtherFiles()
{
    const QString zip = makeZip(QStringLiteral("sound"));
    QVERIFY(!zip.isEmpty());
    QString error;
    QVERIFY2(SafeUnpacker::unpack(zip, m_store, &error), qPrintable(error));
    QCOMPARE(read(m_store + QStringLiteral("/Model.exe")), QByteArray("new program\n"));
    QCOMPARE(read(m_store + QStringLiteral("/data/readme.txt")), QByteArray("read me\n"));
    QCOMPARE(read(m_store + QStringLiteral("/keep.txt")), QByteArray("the user's\n"));
    // The owner's execute bit shows that the entry's Unix mode was applied to the installed file.
    QVERIFY(QFileInfo(m_store + QStringLiteral("/Model.exe")).permissions() & QFile::ExeOwner);
    QVERIFY(stagingLeftovers().isEmpty());

    // A second install of the same package merges into the folders now present.
    QVERIFY2(SafeUnpacker::unpack(zip, m_store, &error), qPrintable(error));
    QCOMPARE(read(m_store + QStringLiteral("/data/readme.txt")), QByteArray("read me\n"));
    QVERIFY(stagingLeftovers().isEmpty());
}

void TestSafeUnpacker::installsZip64Package()
{
    const QString zip = makeZip(QStringLiteral("zip64"));
    QVERIFY(!zip.isEmpty());
    // The package really carries the Zip64 end records ("PK\x06\x06").
    QVERIFY(read(zip).contains(QByteArray("PK\x06\x06", 4)));
    QString error;
    QVERIFY2(SafeUnpacker::unpack(zip, m_store, &error), qPrintable(error));
    QCOMPARE(read(m_store + QStringLiteral("/Model.exe")), QByteArray("new program\n"));
    QCOMPARE(read(m_store + QStringLiteral("/data/readme.txt")), QByteArray("read me\n"));
}

void TestSafeUnpacker::installsPackageMadeOnWindows()
{
    const QString zip = makeZip(QStringLiteral("windows"));
    QVERIFY(!zip.isEmpty());
    QString error;
    QVERIFY2(SafeUnpacker::unpack(zip, m_store, &error), qPrintable(error));
    QCOMPARE(read(m_store + QStringLiteral("/Model.exe")), QByteArray("new program\n"));
    // "data\readme.txt" lands in the folder "data", readable and writable by its owner even
    // though the archive carries no Unix modes at all.
    QCOMPARE(read(m_store + QStringLiteral("/data/readme.txt")), QByteArray("read me\n"));
    const QFileInfo readme(m_store + QStringLiteral("/data/readme.txt"));
    QVERIFY(readme.permissions().testFlag(QFile::ReadOwner));
    QVERIFY(readme.permissions().testFlag(QFile::WriteOwner));
}

// After extract, the new files exist only in staging: the store still holds the old program and no
// data folder.
void TestSafeUnpacker::keepsOldProgramUntilCommit()
{
    const QString zip = makeZip(QStringLiteral("sound"));
    QVERIFY(!zip.isEmpty());
    SafeUnpacker unpacker(zip, m_store);
    QVERIFY2(unpacker.extract(), qPrintable(unpacker.errorString()));
    QCOMPARE(unpacker.entryCount(), 3);
    QCOMPARE(read(m_store + QStringLiteral("/Model.exe")), QByteArray("old program\n"));
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/data")));
    QCOMPARE(read(unpacker.stagedPath(QStringLiteral("Model.exe"))), QByteArray("new program\n"));
    // stagedPath refuses a name that climbs out of the staging folder and returns an empty string,
    // just as it does for a rejected entry.
    QVERIFY(unpacker.stagedPath(QStringLiteral("../x")).isEmpty());
    QVERIFY2(unpacker.commit(), qPrintable(unpacker.errorString()));
    QCOMPARE(read(m_store + QStringLiteral("/Model.exe")), QByteArray("new program\n"));
    // Once committed, nothing is staged any more, so even a valid name maps to nothing.
    QVERIFY(unpacker.stagedPath(QStringLiteral("Model.exe")).isEmpty());
    QVERIFY(stagingLeftovers().isEmpty());
}

// The unpacker is destroyed without commit at the end of the block, and its destructor must remove
// the staging folder so the root matches the first snapshot.
void TestSafeUnpacker::removesStagingWhenNotCommitted()
{
    const QString zip = makeZip(QStringLiteral("sound"));
    QVERIFY(!zip.isEmpty());
    const auto before = snapshot();
    {
        SafeUnpacker unpacker(zip, m_store);
        QVERIFY(unpacker.extract());
        QCOMPARE(stagingLeftovers().size(), 1);
    }
    QCOMPARE(snapshot(), before);
}

// "@outside" is a placeholder. The test replaces it with the real outside path, so the package
// points at a place that exists on this machine.
void TestSafeUnpacker::refusesFaultyPackage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("argument");
    QTest::newRow("../ entry") << "dotdot" << QString();
    QTest::newRow("a/../../ entry") << "dotdot-nested" << QString();
    QTest::newRow("..\\ entry") << "dotdot-backslash" << QString();
    QTest::newRow("absolute path") << "absolute" << QStringLiteral("@outside/absolute.txt");
    QTest::newRow("symlink entry") << "symlink" << QStringLiteral("@outside");
    QTest::newRow("bad CRC") << "badcrc" << QString();
    QTest::newRow("truncated archive") << "truncated" << QString();
    QTest::newRow("not a ZIP") << "notzip" << QString();
    QTest::newRow("empty archive") << "empty" << QString();
}

void TestSafeUnpacker::refusesFaultyPackage()
{
    QFETCH(QString, kind);
    QFETCH(QString, argument);
    // The replacement is made before the package is built, so the absolute path or link target in
    // the package is a real path outside the store.
    argument.replace(QStringLiteral("@outside"), m_outside);
    const QString zip = makeZip(kind, argument);
    QVERIFY(!zip.isEmpty());
    const auto before = snapshot();

    SafeUnpacker unpacker(zip, m_store);
    QVERIFY(!unpacker.extract());
    QVERIFY(!unpacker.errorString().isEmpty());
    QVERIFY(unpacker.stagedPath(QStringLiteral("Model.exe")).isEmpty());
    // A failed extract must also make commit fail, so nothing half-staged can be moved into place.
    QVERIFY(!unpacker.commit());
    QCOMPARE(snapshot(), before);
    // Neither the root nor the system temporary folder may gain escaped.txt, whatever name a
    // faulty entry resolved to.
    QVERIFY(!QFileInfo::exists(m_root->filePath(QStringLiteral("escaped.txt"))));
    QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/escaped.txt")));
}

void TestSafeUnpacker::refusesMissingArchive()
{
    const auto before = snapshot();
    QString error;
    // The archive is never built, so the unpacker has to fail on opening it and leave the store as
    // it was.
    QVERIFY(!SafeUnpacker::unpack(m_packages + QStringLiteral("/absent.zip"), m_store, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(snapshot(), before);
}

// reason is a piece of text that the error message must contain. It tells a refusal made before
// writing from one made while writing.
void TestSafeUnpacker::refusesPackageBeyondLimits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("argument");
    // With -1 the test never calls setByteBudget, so the unpacker uses its own limit.
    QTest::addColumn<qint64>("budget"); // -1: the destination's free space less the reserve
    QTest::addColumn<QString>("reason");
    const QString beforeWriting = QStringLiteral("can take beyond the reserve");
    QTest::newRow("bomb: 48 MiB of zeros in 48 KiB, 16 MiB of room")
        << "bomb"
        << "Model.exe,48" << qint64(16) * 1024 * 1024 << beforeWriting;
    QTest::newRow("directory announcing a petabyte")
        << "declared"
        << "Model.exe,1125899906842624" << qint64(-1) << beforeWriting;
    // The test fills in free minus half the reserve. With 10 GiB free and a reserve R, the
    // declared size would fit on the disk but leave only R/2, so it is refused.
    QTest::newRow("fits the free space only by eating the reserve")
        << "declared"
        << "Model.exe,@free-less-half-reserve" << qint64(-1) << beforeWriting;
    // The disk writer stops it at the size its headers give; nothing of it may stay.
    QTest::newRow("entry unpacking to more than it announced")
        << "liar"
        << "Model.exe,64" << qint64(-1) << QStringLiteral("zeros.bin");
}

void TestSafeUnpacker::refusesPackageBeyondLimits()
{
    QFETCH(QString, kind);
    QFETCH(QString, argument);
    QFETCH(qint64, budget);
    QFETCH(QString, reason);
    const qint64 free = QStorageInfo(m_root->path()).bytesAvailable();
    // The placeholder arithmetic needs more free space than the reserve. Otherwise free -
    // reserve/2 could even exceed what the disk holds.
    QVERIFY(free > ServiceLimits::FreeSpaceReserveBytes);
    argument.replace(QStringLiteral("@free-less-half-reserve"),
                     QString::number(free - ServiceLimits::FreeSpaceReserveBytes / 2));
    const QString zip = makeZip(kind, argument);
    QVERIFY(!zip.isEmpty());
    const auto before = snapshot();
    // A destination that does not exist yet: refused before writing, it is never created. A
    // lie in the headers shows only while writing: then nothing may be left in it.
    const QString fresh = m_root->filePath(QStringLiteral("fresh"));
    SafeUnpacker unpacker(zip, fresh);
    // A budget of -1 skips this call, so the refusal must come from the real free space.
    if (budget >= 0)
        unpacker.setByteBudget(budget);
    QVERIFY(!unpacker.extract());
    QVERIFY2(unpacker.errorString().contains(reason), qPrintable(unpacker.errorString()));
    // Only the liar is caught while writing, so fresh does exist then; it must be empty and is
    // removed so the snapshot comparison still holds.
    if (kind == QLatin1String("liar")) {
        QVERIFY(QDir(fresh).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QVERIFY(QDir(fresh).removeRecursively());
    }
    QCOMPARE(snapshot(), before);

    // Within its room the same kind of package is unpacked.
    if (kind == QLatin1String("bomb")) {
        SafeUnpacker roomy(zip, m_root->filePath(QStringLiteral("fresh")));
        // Four times the 16 MiB budget is 64 MiB, which holds the 48 MiB entry, so the same
        // package now unpacks.
        roomy.setByteBudget(budget * 4);
        QVERIFY2(roomy.extract(), qPrintable(roomy.errorString()));
        // The expected size is the 48 MiB of zeros plus 20 bytes, counted from what was actually
        // unpacked.
        QCOMPARE(roomy.unpackedSize(), qint64(48) * 1024 * 1024 + 20);
    }
}

void TestSafeUnpacker::writeFailureLeavesStoreAsItWas()
{
    // A file-size limit makes the disk refuse the large entry half-way, as a full disk would.
    const QString zip = makeZip(QStringLiteral("big"), QString::number(4 << 20));
    QVERIFY(!zip.isEmpty());
    const auto before = snapshot();
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // SIGXFSZ is ignored so that going past the limit makes write fail with an error instead of
    // killing the test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1 << 20;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    QString error;
    const bool ok = SafeUnpacker::unpack(zip, m_store, &error);
    // The limit and the handler are restored before any QVERIFY, because a failed check returns at
    // once and would leave the later tests under the 1 MiB limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(!ok);
    // The error must name the entry whose write failed.
    QVERIFY2(error.contains(QStringLiteral("big.bin")), qPrintable(error));
    QCOMPARE(snapshot(), before);
}

void TestSafeUnpacker::failedCommitRestoresReplacedFiles()
{
    // "Model.exe" sorts before "zzz": it is replaced first, then the folder in the way of the
    // file "zzz" fails the commit, and the old program must come back.
    QVERIFY(QDir().mkpath(m_store + QStringLiteral("/zzz")));
    QVERIFY(write(m_store + QStringLiteral("/zzz/inner.txt"), "inner\n"));
    const QString zip = makeZip(QStringLiteral("conflict"));
    QVERIFY(!zip.isEmpty());
    const auto before = snapshot();
    SafeUnpacker unpacker(zip, m_store);
    QVERIFY(unpacker.extract());
    // extract succeeds, since the conflict only shows when the staged file meets the existing
    // folder zzz during commit.
    QVERIFY(!unpacker.commit());
    // The error names the path whose move failed.
    QVERIFY(unpacker.errorString().contains(QStringLiteral("zzz")));
    QCOMPARE(snapshot(), before);
}

void TestSafeUnpacker::doesNotMergeThroughLinkedFolder()
{
    // A folder of the package whose place in the store is taken by a link elsewhere: writing
    // into it would land outside the store.
    QVERIFY(QFile::link(m_outside, m_store + QStringLiteral("/data")));
    const QString zip = makeZip(QStringLiteral("sound"));
    QVERIFY(!zip.isEmpty());
    const auto before = snapshot();
    // The refusal must leave both the link and the outside folder it points to unchanged.
    QVERIFY(!SafeUnpacker::unpack(zip, m_store));
    QCOMPARE(snapshot(), before);
}

// An empty expected value means the name is refused. Otherwise it is the normalised relative path:
// separators become "/", "." parts and trailing slashes go.
void TestSafeUnpacker::entryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Model.exe"
                           << "Model.exe";
    QTest::newRow("nested") << "data/a/b.txt"
                            << "data/a/b.txt";
    QTest::newRow("folder") << "data/"
                            << "data";
    QTest::newRow("dot parts") << "./data/./b.txt"
                               << "data/b.txt";
    QTest::newRow("backslashes") << "data\\b.txt"
                                 << "data/b.txt";
    QTest::newRow("chinese") << QStringLiteral("数据/说明.txt") << QStringLiteral("数据/说明.txt");
    // Dots inside a name are only refused when a whole path part is "..".
    QTest::newRow("dots in a name") << "a..b/..c"
                                    << "a..b/..c";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only dot") << "./"
                              << "";
    QTest::newRow("parent") << ".."
                            << "";
    QTest::newRow("parent inside") << "a/../b"
                                   << "";
    QTest::newRow("parent backslash") << "a\\..\\..\\b"
                                      << "";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "";
    QTest::newRow("absolute backslash") << "\\\\server\\share\\x"
                                        << "";
    QTest::newRow("drive letter") << "C:/Windows/x"
                                  << "";
    // A drive letter without a slash still names a path on that drive, so it is refused too.
    QTest::newRow("drive relative") << "c:x"
                                    << "";
    QTest::newRow("control character") << QStringLiteral("a\nb") << "";
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << "";
}

void TestSafeUnpacker::entryNames()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QString reason;
    QCOMPARE(ArchiveEntryPolicy::relativePath(name, &reason), expected);
    // A reason is given exactly when the name is refused, and never for an accepted name.
    QCOMPARE(reason.isEmpty(), !expected.isEmpty());
}

void TestSafeUnpacker::refusesLinkAndSpecialEntries()
{
    // ZIP has no hard-link entry of its own, so the refusal is checked on entries as libarchive
    // hands them over.
    struct Case
    {
        const char *label;
        mode_t type;
        const char *hardlink;
        bool allowed;
    };
    // A hard link has the regular-file type, so only the hardlink field set on it marks it for
    // refusal.
    const Case cases[] = {{"file", AE_IFREG, nullptr, true},
                          {"folder", AE_IFDIR, nullptr, true},
                          {"hard link", AE_IFREG, "Model.exe", false},
                          {"symbolic link", AE_IFLNK, nullptr, false},
                          {"character device", AE_IFCHR, nullptr, false},
                          {"block device", AE_IFBLK, nullptr, false},
                          {"FIFO", AE_IFIFO, nullptr, false},
                          {"socket", AE_IFSOCK, nullptr, false}};
    for (const Case &c : cases) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, "x");
        archive_entry_set_filetype(entry, c.type);
        if (c.hardlink)
            archive_entry_set_hardlink(entry, c.hardlink);
        QString reason;
        const bool allowed = ArchiveEntryPolicy::isAllowedKind(entry, &reason);
        // The entry is freed before the checks, because a failing QVERIFY2 returns from the test
        // at once.
        archive_entry_free(entry);
        QVERIFY2(allowed == c.allowed, c.label);
        // Every refused kind must come with a reason, and an allowed kind with none.
        QVERIFY2(reason.isEmpty() == c.allowed, c.label);
    }
}

QTEST_GUILESS_MAIN(TestSafeUnpacker)
#include "tst_safeunpacker.moc"
