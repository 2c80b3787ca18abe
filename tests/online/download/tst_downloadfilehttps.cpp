#include "online/downloadfilehttps.h"

#include "tests/support/debuglines.h"
#include "tests/support/servicestandin.h"

#include <QtTest>

#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>
#include <unistd.h>

// Stands in for the main window: the downloader raises these two signals on its owner by name.
class DownloadOwner : public QObject
{
    Q_OBJECT
signals:
    // ownerProgress spies on this signal, and storesUnderNameFromAddress requires it to carry the
    // same values in the same order as the downloader's own sigProgress.
    void sigProgress(qreal progress);
    void sigDownloadFinished();
};

namespace {

// A small file system of its own (root only), so that "beyond the free space" comes after a few
// MiB instead of after filling the machine's disk. Unmounted when the object dies.
class SmallFileSystem
{
public:
    // m_ok is true only if the folder could be made and `mount` exited with code 0;
    // QProcess::execute returns a negative value when the command cannot start or crashes, so
    // those cases also count as failures.
    SmallFileSystem(const QString &folder, int mebibytes) : m_folder(folder)
    {
        m_ok = QDir().mkpath(folder) &&
               QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                  QStringLiteral("-o"), QStringLiteral("size=%1m").arg(mebibytes),
                                  QStringLiteral("tmpfs"), folder}) == 0;
    }
    // Unmounts only after a mount that succeeded, so a failed setup never unmounts whatever else
    // sits at that folder.
    ~SmallFileSystem()
    {
        if (m_ok)
            QProcess::execute(QStringLiteral("umount"), {m_folder});
    }
    bool ok() const { return m_ok; }

private:
    QString m_folder;
    bool m_ok = false;
};

// Gives an empty array both for a missing file and for an empty one; tests that must tell these
// apart check with QFileInfo.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The generator is seeded with the size, so a given size always yields the same bytes. That is why
// the redirect rows use 150000 + status: each row gets its own body.
QByteArray randomBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (int i = 0; i < size; ++i)
        data[i] = char(generator.bounded(256));
    return data;
}

// Takes the first argument of each recorded emission, in the order the signal was raised.
QList<qreal> progressValues(const QSignalSpy &spy)
{
    QList<qreal> values;
    for (const QList<QVariant> &arguments : spy)
        values.append(arguments.at(0).toReal());
    return values;
}

// One download with its owner and every signal recorded.
struct Download
{
    // Members are built in declaration order: owner first, then the downloader parented to it,
    // then the spies on both. The spies stay attached to this first downloader; a test that swaps
    // the downloader out has to make its own spies.
    Download(const QString &address, const QString &saveDir)
        : downloader(new DownLoadFileHttps(address, saveDir, &owner)),
          progress(downloader, &DownLoadFileHttps::sigProgress),
          finished(downloader, &DownLoadFileHttps::sigDownloadFinished),
          failed(downloader, &DownLoadFileHttps::sigDownFailed),
          ownerProgress(&owner, &DownloadOwner::sigProgress),
          ownerFinished(&owner, &DownloadOwner::sigDownloadFinished)
    {
    }

    // True once the download has finished or failed.
    bool waitForOutcome(int timeoutMs = 120000)
    {
        // Polls with qWait so the event loop keeps running the transfer. Returns false only when
        // neither signal came before the deadline (two minutes by default).
        QDeadlineTimer deadline(timeoutMs);
        while (finished.isEmpty() && failed.isEmpty() && !deadline.hasExpired())
            QTest::qWait(20);
        return !finished.isEmpty() || !failed.isEmpty();
    }

    DownloadOwner owner;
    // Deleted with owner through Qt's parent-child ownership. writeFailureFailsDownload deletes it
    // earlier and puts a new one in its place under the same owner.
    DownLoadFileHttps *downloader; // child of owner
    QSignalSpy progress;
    QSignalSpy finished;
    QSignalSpy failed;
    QSignalSpy ownerProgress;
    QSignalSpy ownerFinished;
};

} // namespace

class DownloadFileHttpsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void storesUnderNameFromAddress_data();
    void storesUnderNameFromAddress();
    void streamsLargeBodyToDiskAsItArrives();
    void removesExistingFileInsteadOfOverwritingIt();
    void failedTransferLeavesNoFile_data();
    void failedTransferLeavesNoFile();
    void redirectRestartsSameFile_data();
    void redirectRestartsSameFile();
    void redirectChainIsBounded();
    void redirectWhoseFileCannotBeReopened();
    void unknownLengthGivesNegativeProgress();
    void emptyBodyCompletesWithEmptyFile();
    void createsMissingDestinationFolder();
    void writeFailureFailsDownload_data();
    void writeFailureFailsDownload();
    void refusesAddressesWithoutTls_data();
    void refusesAddressesWithoutTls();
    void refusesUnusableFileNames_data();
    void refusesUnusableFileNames();
    void invalidAddressStartsNothing();
    void unopenableDestinationFailsAtOnce();
    void answerBreakingALimitFailsAndLeavesNothing_data();
    void answerBreakingALimitFailsAndLeavesNothing();
    void stallTimeIsAMinuteUnlessATestSaysOtherwise();
    void compressedAnswerIsNeverExpanded();

private:
    ServiceStandIn m_service;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Recording begins before any downloader exists, so answerBreakingALimitFailsAndLeavesNothing can
// search the "Download failed:" lines.
void DownloadFileHttpsTest::initTestCase()
{
    debuglines::startRecording();
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    m_service.exportEnvironment();
}

// Replacing the pointer destroys the previous folder with its files, so no data row sees another
// row's downloads.
void DownloadFileHttpsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// expectedName is the last path segment, percent-decoded: "/packages/AMP%204X.zip" is stored as
// "AMP 4X.zip". For the folder address the test expects the name Tolvane.exe.
void DownloadFileHttpsTest::storesUnderNameFromAddress_data()
{
    QTest::addColumn<QString>("requestPath");
    QTest::addColumn<QString>("contentFile");
    QTest::addColumn<QString>("expectedName");

    QTest::newRow("last segment") << "/packages/DSP-408.zip"
                                  << "packages/DSP-408.zip"
                                  << "DSP-408.zip";
    QTest::newRow("encoded space") << "/packages/AMP%204X.zip"
                                   << "packages/AMP 4X.zip"
                                   << "AMP 4X.zip";
    // A folder address has no name of its own; the served body comes from a fault answer.
    QTest::newRow("folder address") << "/packages/latest/"
                                    << ""
                                    << "Tolvane.exe";
}

void DownloadFileHttpsTest::storesUnderNameFromAddress()
{
    QFETCH(QString, requestPath);
    QFETCH(QString, contentFile);
    QFETCH(QString, expectedName);

    // For the fault row the body is sent as hex text, so the saved file holds those 400000 hex
    // characters rather than the 200000 raw bytes.
    const QByteArray body = randomBytes(200000);
    if (contentFile.isEmpty())
        m_service.setFault(requestPath,
                           {{QStringLiteral("mode"), QStringLiteral("body")},
                            {QStringLiteral("contentType"), QStringLiteral("application/zip")},
                            {QStringLiteral("body"), QString::fromLatin1(body.toHex())}});
    else
        QVERIFY(m_service.putFile(contentFile, body));
    const QByteArray expected = contentFile.isEmpty() ? body.toHex() : body;

    Download download(m_service.url(requestPath), m_dir->path());
    QVERIFY(download.downloader->downloadFile());
    QVERIFY(download.waitForOutcome());
    QCOMPARE(download.failed.count(), 0);
    QCOMPARE(download.finished.count(), 1);
    QCOMPARE(readAll(m_dir->path() + QLatin1Char('/') + expectedName), expected);
    // Hidden files are listed too, so a leftover partial or temporary file beside the result would
    // make this count 2.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    const QList<qreal> values = progressValues(download.progress);
    QVERIFY(!values.isEmpty());
    // The last report is exactly 1.0, and the loop below keeps every report within [0, 1].
    QCOMPARE(values.last(), 1.0);
    for (qreal value : values)
        QVERIFY2(value >= 0.0 && value <= 1.0, qPrintable(QString::number(value)));
    // The owner hears exactly what the downloader says, in the same order.
    QCOMPARE(progressValues(download.ownerProgress), values);
    QCOMPARE(download.ownerFinished.count(), 1);
}

void DownloadFileHttpsTest::streamsLargeBodyToDiskAsItArrives()
{
    // 1 << 20 is 1048576 bytes, served slowly so that progress reports come in before the body is
    // complete.
    const int size = 1 << 20;
    m_service.setSlow(QStringLiteral("/slow/large.bin"), 65536, 20, size);
    Download download(m_service.url(QStringLiteral("/slow/large.bin")), m_dir->path());
    const QString path = m_dir->path() + QStringLiteral("/large.bin");

    // Sizes on disk while the transfer is still going: a body held in memory and written at the
    // end would show nothing here.
    qint64 largestBeforeEnd = 0;
    // Connected after the spies; it captures locals by reference, which is fine because they
    // outlive the wait. Reports of 1.0 are left out, so only sizes seen mid-transfer count.
    connect(download.downloader, &DownLoadFileHttps::sigProgress, this, [&](qreal progress) {
        if (progress < 1.0)
            largestBeforeEnd = qMax(largestBeforeEnd, QFileInfo(path).size());
    });
    QVERIFY(download.downloader->downloadFile());
    QVERIFY(download.waitForOutcome());
    QCOMPARE(download.finished.count(), 1);
    // At least 65536 bytes were already on disk before the last report, i.e. the body is written
    // as it arrives.
    QVERIFY2(largestBeforeEnd >= 65536, qPrintable(QString::number(largestBeforeEnd)));
    QCOMPARE(QCryptographicHash::hash(readAll(path), QCryptographicHash::Md5),
             QCryptographicHash::hash(ServiceStandIn::filler(size), QCryptographicHash::Md5));
}

void DownloadFileHttpsTest::removesExistingFileInsteadOfOverwritingIt()
{
    // The new body is shorter than the old one, so truncating and rewriting the old file would
    // show up in otherLink as well.
    QVERIFY(m_service.putFile(QStringLiteral("packages/replace.zip"), "NEW PACKAGE"));
    const QString path = m_dir->path() + QStringLiteral("/replace.zip");
    const QString otherLink = m_dir->path() + QStringLiteral("/kept-elsewhere.zip");
    {
        QFile old(otherLink);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("OLD PACKAGE WITH A LONGER BODY");
    }
    // A second name for the same old file: truncating in place would change it too.
    QCOMPARE(::link(QFile::encodeName(otherLink).constData(), QFile::encodeName(path).constData()),
             0);

    Download download(m_service.url(QStringLiteral("/packages/replace.zip")), m_dir->path());
    QVERIFY(download.downloader->downloadFile());
    QVERIFY(download.waitForOutcome());
    QCOMPARE(download.finished.count(), 1);
    QCOMPARE(readAll(path), QByteArray("NEW PACKAGE"));
    // The second name still holds the old bytes: the downloader removed the old name and made a
    // new file instead of writing into the old one.
    QCOMPARE(readAll(otherLink), QByteArray("OLD PACKAGE WITH A LONGER BODY"));
}

void DownloadFileHttpsTest::failedTransferLeavesNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("404") << "404";
    QTest::newRow("500") << "500";
    QTest::newRow("body cut off") << "cut";
    QTest::newRow("connection dropped") << "drop";
    QTest::newRow("connection refused") << "refused";
}

void DownloadFileHttpsTest::failedTransferLeavesNoFile()
{
    QFETCH(QString, kind);
    const QString requestPath = QStringLiteral("/failing/") + kind + QStringLiteral(".zip");
    QString address = m_service.url(requestPath);
    if (kind == QLatin1String("404"))
        m_service.setStatus(requestPath, 404);
    else if (kind == QLatin1String("500"))
        m_service.setStatus(requestPath, 500);
    else if (kind == QLatin1String("cut"))
        m_service.setCutAfter(requestPath, 70000, 300000);
    else if (kind == QLatin1String("drop"))
        m_service.setDrop(requestPath);
    else
        address = QStringLiteral("https://") + ServiceStandIn::closedPortHost() + requestPath;

    // A file from an earlier download is gone too: the owner must never find a stale package.
    const QString path = m_dir->path() + QLatin1Char('/') + kind + QStringLiteral(".zip");
    {
        // Written before the download starts; after the failure the path must not exist, so the
        // downloader removes it even when no byte arrived.
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier package");
    }

    Download download(address, m_dir->path());
    QVERIFY(download.downloader->downloadFile());
    QVERIFY(download.waitForOutcome());
    // The owner hears no finish either, so a failed download never looks complete to it.
    QCOMPARE(download.failed.count(), 1);
    QCOMPARE(download.finished.count(), 0);
    QCOMPARE(download.ownerFinished.count(), 0);
    QVERIFY(!QFileInfo::exists(path));
}

void DownloadFileHttpsTest::redirectRestartsSameFile_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("status");

    QTest::newRow("relative path, 302") << "/moved/target-a.bin" << 302;
    QTest::newRow("relative name, 301") << "target-b.bin" << 301;
    QTest::newRow("absolute, 307") << "{{base}}/moved/target-c.bin" << 307;
    QTest::newRow("absolute via localhost, 308")
        << "https://localhost:%1/moved/target-d.bin" << 308;
}

void DownloadFileHttpsTest::redirectRestartsSameFile()
{
    QFETCH(QString, location);
    QFETCH(int, status);
    if (location.contains(QLatin1String("%1")))
        location = location.arg(m_service.port());

    const QString origin =
        QStringLiteral("/redirecting/") + QString::number(status) + QStringLiteral("-package.zip");
    // Resolves the location against the origin the same way a client would. Example: origin
    // "/redirecting/301-package.zip" with location "target-b.bin" gives
    // "/redirecting/target-b.bin".
    const QString target = QUrl(m_service.url(origin))
                               .resolved(QUrl(QString(location).replace(
                                   QStringLiteral("{{base}}"),
                                   QStringLiteral("https://127.0.0.1:%1").arg(m_service.port()))))
                               .path();
    const QByteArray body = randomBytes(150000 + status);
    QVERIFY(m_service.putFile(target, body));
    m_service.setRedirect(origin, location, status);
    // Only requests made after this point are counted, so a target asked for earlier in the run
    // does not break the check below.
    const int targetRequestsBefore = m_service.requestsTo(target).size();

    Download download(m_service.url(origin), m_dir->path());
    QVERIFY(download.downloader->downloadFile());
    QVERIFY(download.waitForOutcome());
    QCOMPARE(download.failed.count(), 0);
    QCOMPARE(download.finished.count(), 1);
    QCOMPARE(download.ownerFinished.count(), 1);
    // Saved under the name of the address asked for, holding only the target's body (the
    // redirect answer's own body is dropped).
    const QString path =
        m_dir->path() + QLatin1Char('/') + QString::number(status) + QStringLiteral("-package.zip");
    QCOMPARE(readAll(path), body);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 1);
    // The origin is asked once and the target once: following the redirect is a single new
    // request, not a retry of the origin.
    QCOMPARE(m_service.requestsTo(origin).size(), 1);
    QCOMPARE(m_service.requestsTo(target).size(), targetRequestsBefore + 1);
}

void DownloadFileHttpsTest::redirectChainIsBounded()
{
    // "again.zip" resolves against "/loop/again.zip" to itself, so the chain never ends on its
    // own. For example, a maxRedirects of 5 would give 6 recorded requests.
    m_service.setRedirect(QStringLiteral("/loop/again.zip"), QStringLiteral("again.zip"));
    Download download(m_service.url(QStringLiteral("/loop/again.zip")), m_dir->path());
    QVERIFY(download.downloader->downloadFile());
    QVERIFY(download.waitForOutcome());
    QCOMPARE(download.failed.count(), 1);
    QCOMPARE(download.finished.count(), 0);
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/again.zip")));
    // The first request plus the redirects followed.
    QCOMPARE(m_service.requestsTo(QStringLiteral("/loop/again.zip")).size(),
             1 + DownLoadFileHttps::maxRedirects);
}

void DownloadFileHttpsTest::redirectWhoseFileCannotBeReopened()
{
    QVERIFY(m_service.putFile(QStringLiteral("moved/reopen-target.zip"), "target body"));
    m_service.setRedirect(QStringLiteral("/reopen/blocked.zip"),
                          QStringLiteral("/moved/reopen-target.zip"));
    Download download(m_service.url(QStringLiteral("/reopen/blocked.zip")), m_dir->path());
    QVERIFY(download.downloader->downloadFile());
    // Before any answer arrives, a folder takes the file's place: reopening it must fail.
    const QString path = m_dir->path() + QStringLiteral("/blocked.zip");
    // The removal succeeding shows the file already exists when downloadFile() returns, i.e. it is
    // opened before any answer arrives.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path));

    QVERIFY(download.waitForOutcome());
    QTRY_COMPARE(download.failed.count(), 2); // once from the reopening, once from the finish
    QCOMPARE(download.finished.count(), 0);
    // The target is never requested, so the downloader gives up before following the redirect once
    // the reopening fails.
    QCOMPARE(m_service.requestsTo(QStringLiteral("/moved/reopen-target.zip")).size(), 0);
}

void DownloadFileHttpsTest::unknownLengthGivesNegativeProgress()
{
    const int size = 300000;
    // The body streams in chunks without a length header, so there is no total to divide by while
    // the data arrives.
    m_service.setFault(QStringLiteral("/nolength/package.zip"),
                       {{QStringLiteral("mode"), QStringLiteral("no-length")},
                        {QStringLiteral("size"), size},
                        {QStringLiteral("chunk"), 32768},
                        {QStringLiteral("interval"), 0.01}});
    Download download(m_service.url(QStringLiteral("/nolength/package.zip")), m_dir->path());
    QVERIFY(download.downloader->downloadFile());
    QVERIFY(download.waitForOutcome());
    QCOMPARE(download.failed.count(), 0);
    QCOMPARE(download.finished.count(), 1);
    QCOMPARE(readAll(m_dir->path() + QStringLiteral("/package.zip")), ServiceStandIn::filler(size));

    // Negative while the body streams in; the network layer may close with one final "all of
    // it" report once the length is known.
    QList<qreal> values = progressValues(download.progress);
    QCOMPARE(progressValues(download.ownerProgress), values);
    // At most one trailing 1.0 is removed; everything left, and there must be something left, has
    // to be negative.
    if (!values.isEmpty() && values.last() == 1.0)
        values.removeLast();
    QVERIFY(!values.isEmpty());
    for (qreal value : values)
        QVERIFY2(value < 0.0, qPrintable(QString::number(value)));
}

void DownloadFileHttpsTest::emptyBodyCompletesWithEmptyFile()
{
    // A 200 answer with an empty body and no length problem: the result is an existing file of
    // size 0, which readAll alone could not tell from a missing one.
    m_service.setBody(QStringLiteral("/empty/nothing.zip"), 200, "application/zip", QByteArray());
    Download download(m_service.url(QStringLiteral("/empty/nothing.zip")), m_dir->path());
    QVERIFY(download.downloader->downloadFile());
    QVERIFY(download.waitForOutcome());
    QCOMPARE(download.finished.count(), 1);
    const QFileInfo file(m_dir->path() + QStringLiteral("/nothing.zip"));
    QVERIFY(file.isFile());
    QCOMPARE(file.size(), 0);
    // 0 of 0 bytes is passed on as computed: not a number.
    for (qreal value : progressValues(download.progress))
        QVERIFY2(!std::isfinite(value), qPrintable(QString::number(value)));
}

// The save folder is three levels deep and none of them exist; the downloader creates them all.
void DownloadFileHttpsTest::createsMissingDestinationFolder()
{
    QVERIFY(m_service.putFile(QStringLiteral("packages/deep.zip"), "deep body"));
    const QString folder = m_dir->path() + QStringLiteral("/not/yet/there");
    Download download(m_service.url(QStringLiteral("/packages/deep.zip")), folder);
    QVERIFY(download.downloader->downloadFile());
    QVERIFY(download.waitForOutcome());
    QCOMPARE(download.finished.count(), 1);
    QCOMPARE(readAll(folder + QStringLiteral("/deep.zip")), QByteArray("deep body"));
}

void DownloadFileHttpsTest::writeFailureFailsDownload_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("disk full") << "full";
    QTest::newRow("file removed while streaming") << "removed";
}

// Both rows make a write fail while the transfer is still running. The download must then fail
// once, with no file and no symlink left at the path.
void DownloadFileHttpsTest::writeFailureFailsDownload()
{
    QFETCH(QString, kind);
    const QString name = kind + QStringLiteral("-package.zip");
    const QString path = m_dir->path() + QLatin1Char('/') + name;
    const QString body = QStringLiteral("/bodies/") + name;
    // 2 << 20 is 2097152 bytes, enough that the transfer is still running when the write failure
    // is set up.
    const int size = 2 << 20;
    // Built with an empty address only to get the owner and its spies; the real downloader is put
    // in below.
    Download download(QString(), m_dir->path());

    if (kind == QLatin1String("full")) {
        if (!QFileInfo(QStringLiteral("/dev/full")).exists())
            QSKIP("/dev/full is missing on this machine");
        // The redirect makes the downloader reopen its file by name; by then the name leads to
        // a device on which every write fails with "no space left".
        const QString origin = QStringLiteral("/writes/") + name;
        m_service.setRedirect(origin, body);
        m_service.setSlow(body, 65536, 5, size);
        // Deleted before the new one is made, so only one downloader is ever parented to the
        // owner.
        delete download.downloader;
        download.downloader =
            new DownLoadFileHttps(m_service.url(origin), m_dir->path(), &download.owner);
    } else {
        m_service.setSlow(body, 16384, 20, size);
        delete download.downloader;
        download.downloader =
            new DownLoadFileHttps(m_service.url(body), m_dir->path(), &download.owner);
        // Removes the file at the first report above zero, while the body is still coming; the
        // test then expects the download to fail instead of finishing into a file that has no
        // name.
        connect(download.downloader, &DownLoadFileHttps::sigProgress, this, [path](qreal p) {
            if (p > 0.0 && QFileInfo::exists(path))
                QFile::remove(path);
        });
    }
    // Local spies, because the ones in Download watched the deleted downloader.
    QSignalSpy failed(download.downloader, &DownLoadFileHttps::sigDownFailed);
    QSignalSpy finished(download.downloader, &DownLoadFileHttps::sigDownloadFinished);
    QVERIFY(download.downloader->downloadFile());
    if (kind == QLatin1String("full")) {
        // downloadFile() has already created the file. Replacing it with a symlink to /dev/full
        // before the redirect answer arrives means the reopen by name lands on the device.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
    }

    QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty() || !finished.isEmpty(), 120000);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(download.ownerFinished.count(), 0);
    // exists() follows links, so the isSymLink check is what catches a leftover link. The next
    // line shows that cleanup removed the link and not the device.
    QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
    QVERIFY(QFileInfo(QStringLiteral("/dev/full")).exists());
    if (kind == QLatin1String("full")) {
        // The transfer stops at the first refused write instead of running to its end.
        const QList<qreal> values = progressValues(download.ownerProgress);
        // Empty is allowed because the first write may already be refused before any progress is
        // reported.
        QVERIFY(values.isEmpty() || values.last() < 1.0);
    }
}

void DownloadFileHttpsTest::refusesAddressesWithoutTls_data()
{
    QTest::addColumn<bool>("viaRedirect");
    QTest::newRow("http address") << false;
    QTest::newRow("https redirected to http") << true;
}

// Plain http is refused in both rows and nothing is written. A direct http address fails inside
// downloadFile(), which returns false and has already raised sigDownFailed. An https address that
// redirects to http starts normally and fails later.
void DownloadFileHttpsTest::refusesAddressesWithoutTls()
{
    QFETCH(bool, viaRedirect);
    QVERIFY(m_service.putFile(QStringLiteral("packages/plain.zip"), "program"));
    // Any plain-http listener would do; the stand-in's own port is never reached in clear text.
    const QString plain =
        QStringLiteral("http://127.0.0.1:%1/packages/plain.zip").arg(m_service.port());
    QString address = plain;
    if (viaRedirect) {
        m_service.setRedirect(QStringLiteral("/downgrade/plain.zip"), plain);
        address = m_service.url(QStringLiteral("/downgrade/plain.zip"));
    }
    Download download(address, m_dir->path());
    QCOMPARE(download.downloader->downloadFile(), viaRedirect);
    if (viaRedirect)
        QVERIFY(download.waitForOutcome());
    QCOMPARE(download.failed.count(), 1);
    QCOMPARE(download.finished.count(), 0);
    // The folder holds no entries at all, so the downloader creates nothing, not even an empty
    // file, before refusing.
    QVERIFY(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QCOMPARE(m_service.requestsTo(QStringLiteral("/packages/plain.zip")).size(), 0);
}

void DownloadFileHttpsTest::refusesUnusableFileNames_data()
{
    QTest::addColumn<QString>("requestPath");
    // Once percent-decoded these give "..", "../escaped.zip", a name with a backslash and a name
    // with a newline; none can be used as a file name in the save folder.
    QTest::newRow("dot-dot") << "/names/%2E%2E";
    QTest::newRow("encoded slash") << "/names/..%2Fescaped.zip";
    QTest::newRow("backslash") << "/names/a%5Cb.zip";
    QTest::newRow("control character") << "/names/a%0Ab.zip";
}

void DownloadFileHttpsTest::refusesUnusableFileNames()
{
    QFETCH(QString, requestPath);
    const QString saveDir = m_dir->path() + QStringLiteral("/store");
    Download download(m_service.url(requestPath), saveDir);
    // Refused before any request and before the "store" folder is made, which is why m_dir must
    // stay empty; one failure signal is still raised.
    QVERIFY(!download.downloader->downloadFile());
    QCOMPARE(download.failed.count(), 1);
    QVERIFY(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QCOMPARE(m_service.requestsTo(requestPath).size(), 0);
}

// The unclosed bracket makes the address invalid. Unlike the refused names, this returns false
// with no failure signal at all.
void DownloadFileHttpsTest::invalidAddressStartsNothing()
{
    Download download(QStringLiteral("https://[::1/packages/x.zip"), m_dir->path());
    QVERIFY(!download.downloader->downloadFile());
    QCOMPARE(download.failed.count(), 0);
    QCOMPARE(download.finished.count(), 0);
    QVERIFY(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void DownloadFileHttpsTest::unopenableDestinationFailsAtOnce()
{
    // The "folder" is a regular file, so nothing can be created below it.
    const QString blocker = m_dir->path() + QStringLiteral("/plain-file");
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(m_service.putFile(QStringLiteral("packages/unopenable.zip"), "body"));
    Download download(m_service.url(QStringLiteral("/packages/unopenable.zip")),
                      blocker + QStringLiteral("/store"));
    // The folder cannot be created, so the call fails at once with one signal and no request is
    // sent.
    QVERIFY(!download.downloader->downloadFile());
    QCOMPARE(download.failed.count(), 1);
    QCOMPARE(download.finished.count(), 0);
    QCOMPARE(m_service.requestsTo(QStringLiteral("/packages/unopenable.zip")).size(), 0);
}

void DownloadFileHttpsTest::answerBreakingALimitFailsAndLeavesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // what the debug output must say
    // reason is a piece of text that must appear in the "Download failed:" debug lines, so each
    // row proves which limit tripped.
    QTest::newRow("endless answer beyond the free space") << "endless"
                                                          << "the disk can take";
    QTest::newRow("announced length beyond the free space") << "announced"
                                                            << "announces";
    QTest::newRow("stalled answer") << "stall"
                                    << "nothing received for 1.5 s";
}

// The service decides what a package is, not how much disk or time it takes: an answer that
// never ends, announces more than the disk can take, expands beyond what it announced or stops
// coming fails the download, with no file left.
void DownloadFileHttpsTest::answerBreakingALimitFailsAndLeavesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString folder = m_dir->path();
    // Declared before download, so at the end of the function the downloader is destroyed before
    // the file system is unmounted.
    std::unique_ptr<SmallFileSystem> small;
    if (kind == QLatin1String("endless")) {
        if (::geteuid() != 0)
            QSKIP("a file system of a few MiB needs root to mount");
        // The reserve is 512 MiB: this leaves room for a few MiB only.
        folder = m_dir->filePath(QStringLiteral("small"));
        small = std::make_unique<SmallFileSystem>(folder, 520);
        QVERIFY(small->ok());
    }
    const QString requestPath = QStringLiteral("/limits/") + kind + QStringLiteral(".zip");
    if (kind == QLatin1String("endless"))
        m_service.setEndless(requestPath);
    else if (kind == QLatin1String("announced"))
        m_service.setStall(requestPath, 4096, qint64(1) << 50);
    else
        m_service.setStall(requestPath, 4096, 65536);

    // The value is set just before the downloader is built and unset right after it, so the
    // downloader takes its stall time when it is constructed. The non-stall rows get ten minutes,
    // so a slow machine never trips the stall limit instead of the intended one.
    qputenv("QUILLOMAT_TEST_STALL_TIMEOUT_MS",
            kind == QLatin1String("stall") ? QByteArray("1500") : QByteArray("600000"));
    // Cleared so that only this row's debug lines are searched for the reason.
    debuglines::recorded().clear();
    Download download(m_service.url(requestPath), folder);
    qunsetenv("QUILLOMAT_TEST_STALL_TIMEOUT_MS");
    QVERIFY(download.downloader->downloadFile());
    QVERIFY(download.waitForOutcome());
    QCOMPARE(download.failed.count(), 1);
    QCOMPARE(download.finished.count(), 0);
    QCOMPARE(download.ownerFinished.count(), 0);
    // Hidden entries are included, so no partial or temporary file may remain in the folder
    // either.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    const QString why =
        debuglines::recorded().filter(QStringLiteral("Download failed:")).join(QLatin1Char('\n'));
    QVERIFY2(why.contains(reason), qPrintable(why));
}

void DownloadFileHttpsTest::stallTimeIsAMinuteUnlessATestSaysOtherwise()
{
    // Unset first in case an earlier test left it set, and unset again at the end so later tests
    // get the default.
    qunsetenv("QUILLOMAT_TEST_STALL_TIMEOUT_MS");
    // stallTimeoutMs() reads the variable on each call, which is why setting and unsetting it here
    // changes the result straight away.
    QCOMPARE(DownLoadFileHttps::stallTimeoutMs(), 60 * 1000);
    qputenv("QUILLOMAT_TEST_STALL_TIMEOUT_MS", "250");
    QCOMPARE(DownLoadFileHttps::stallTimeoutMs(), 250);
    qunsetenv("QUILLOMAT_TEST_STALL_TIMEOUT_MS");
}

// A gzip body announced at its compressed length would expand behind that length in the network
// layer (64 MiB from a few KiB here): the downloader asks for the body as it is, so what reaches
// the disk is never more than announced.
void DownloadFileHttpsTest::compressedAnswerIsNeverExpanded()
{
    const QString requestPath = QStringLiteral("/limits/compressed.zip");
    m_service.setGzip(requestPath, 64 * 1024 * 1024);
    Download download(m_service.url(requestPath), m_dir->path());
    QVERIFY(download.downloader->downloadFile());
    QVERIFY(download.waitForOutcome());
    const QList<ServiceStandIn::Request> requests = m_service.requestsTo(requestPath);
    QCOMPARE(requests.size(), 1);
    // The single request asked for the body as it is, which is what keeps the saved file under 1
    // MiB on the next lines.
    QCOMPARE(requests.first().header("Accept-Encoding"), QByteArray("identity"));
    const qint64 size = QFileInfo(m_dir->filePath(QStringLiteral("compressed.zip"))).size();
    QVERIFY2(size < 1024 * 1024, qPrintable(QString::number(size)));
}

// A test main with only a core application; no windows are needed, since DownloadOwner is a plain
// QObject.
QTEST_GUILESS_MAIN(DownloadFileHttpsTest)
#include "tst_downloadfilehttps.moc"
