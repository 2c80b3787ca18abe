#include "online/downloadfilehttps.h"
#include "online/tlstrust.h"
#include "platform/systemroots.h"

#include "tests/support/servicestandin.h"

#include <QtTest>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

namespace {

// An unopenable file gives an empty list, which callers then catch through their size checks.
QList<QSslCertificate> certificatesIn(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll(), QSsl::Pem)
                                          : QList<QSslCertificate>();
}

// One GET with the program's TLS configuration; the reply's error (NoError on success).
QNetworkReply::NetworkError fetch(const QString &address, QByteArray *body = nullptr)
{
    // The spy's `wait` runs the event loop until the reply finishes; after 120000 ms (two minutes)
    // it gives up and returns `TimeoutError`, so a hang is not mistaken for a handshake failure.
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(address)};
    // TLS 1.2 is pinned so every fetch negotiates the same way.
    request.setSslConfiguration(TlsTrust::configuration(QSsl::TlsV1_2));
    QNetworkReply *reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(120000))
        return QNetworkReply::TimeoutError;
    if (body)
        *body = reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    delete reply;
    return error;
}

// The toolkit's own reading of the system store, which may meet a certificate more than once (in
// the bundle and in the folder beside it), each certificate once.
QSet<QSslCertificate> systemRootSet()
{
    const QList<QSslCertificate> all = QSslConfiguration::systemCaCertificates();
    return QSet<QSslCertificate>(all.begin(), all.end());
}

// True when the list holds exactly the certificates of the set, each once.
bool isExactly(const QList<QSslCertificate> &list, const QSet<QSslCertificate> &set)
{
    // The size check catches duplicates that converting to a set would hide: the list {A, A, B}
    // against the set {A, B} compares 3 to 2 and fails.
    return list.size() == set.size() && QSet<QSslCertificate>(list.begin(), list.end()) == set;
}

QStringList layoutOf(std::initializer_list<const char *> files)
{
    QStringList list;
    for (const char *file : files)
        list.append(QString::fromUtf8(file));
    return list;
}

// Writes each certificate's PEM one after another, so an empty list leaves an empty file; it
// returns false only when the file cannot be opened.
bool writePem(const QString &path, const QList<QSslCertificate> &certificates)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QSslCertificate &certificate : certificates)
        file.write(certificate.toPem());
    return true;
}

} // namespace

class TlsTrustTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void configurationKeepsSystemRootsAndAddsBundle();
    void configurationVerifiesPeerWithAskedProtocol_data();
    void configurationVerifiesPeerWithAskedProtocol();
    void rootStoreLayouts_data();
    void rootStoreLayouts();
    void unreadableBundleLeavesSystemRoots_data();
    void unreadableBundleLeavesSystemRoots();
    void serverTrust_data();
    void serverTrust();
    void downloaderRefusesUntrustedServer();

private:
    ServiceStandIn m_service;   // certificate for 127.0.0.1 and localhost
    ServiceStandIn m_elsewhere; // its own CA; certificate names another host only
    QString m_bothBundles;
    // Held for the whole run so "both.pem" and the broken bundles stay on disk until the test
    // object goes away.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TlsTrustTest::initTestCase()
{
    // Both servers start once for all tests; a failure stops the run and reports `lastError`.
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    QVERIFY2(m_elsewhere.start(
                 {QStringLiteral("--cert-names"), QStringLiteral("DNS:elsewhere.invalid")}),
             qPrintable(m_elsewhere.lastError()));
    QVERIFY(m_service.putFile(QStringLiteral("hello.txt"), "hello"));
    QVERIFY(m_elsewhere.putFile(QStringLiteral("hello.txt"), "hello"));

    m_dir = std::make_unique<QTemporaryDir>();
    m_bothBundles = m_dir->filePath(QStringLiteral("both.pem"));
    // The two CA bundles are appended into one file, which the next test expects to hold exactly
    // two certificates.
    QFile both(m_bothBundles);
    QVERIFY(both.open(QIODevice::WriteOnly));
    for (const QString &path : {m_service.caBundlePath(), m_elsewhere.caBundlePath()}) {
        QFile part(path);
        QVERIFY(part.open(QIODevice::ReadOnly));
        both.write(part.readAll());
    }
}

void TlsTrustTest::cleanup()
{
    // Runs after every test function and data row.
    qunsetenv(TlsTrust::extraCaVariable);
}

void TlsTrustTest::configurationKeepsSystemRootsAndAddsBundle()
{
    const QSet<QSslCertificate> system = systemRootSet();
    // Every later comparison needs a non-empty system store.
    QVERIFY2(!system.isEmpty(), "the machine has no system CA store (package ca-certificates)");
    const QList<QSslCertificate> ours = certificatesIn(m_bothBundles);
    QCOMPARE(ours.size(), 2);

    qputenv(TlsTrust::extraCaVariable, QFile::encodeName(m_bothBundles));
    const QList<QSslCertificate> trusted = TlsTrust::configuration().caCertificates();
    // Each system root once.
    QCOMPARE(trusted.size(), system.size() + ours.size());
    for (const QSslCertificate &root : system)
        QVERIFY2(trusted.contains(root), qPrintable(root.subjectDisplayName()));
    for (const QSslCertificate &extra : ours)
        QVERIFY2(trusted.contains(extra), qPrintable(extra.subjectDisplayName()));
    // A list comparison, so `trustedCertificates` must match in order as well as content.
    QCOMPARE(TlsTrust::trustedCertificates(), trusted);

    qunsetenv(TlsTrust::extraCaVariable);
    // Once the variable is unset, the next call again gives exactly the system roots.
    QVERIFY(isExactly(TlsTrust::configuration().caCertificates(), system));
}

void TlsTrustTest::rootStoreLayouts_data()
{
    // Certificates named A to D placed in a made-up system: "bundle" is the layout's bundle (after
    // one that is missing), "certs/" and "more/" its folders. "->" makes a link, "junk" a file
    // holding no PEM. A system without a bundle still finds its roots in the folders.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");

    // The first bundle that exists wins and the folders are then skipped, so C in "certs/" is not
    // expected.
    QTest::newRow("bundle, and the folder beside it") << layoutOf({"bundle=AB", "certs/c.pem=C"})
                                                      << "AB";
    // With no bundle the folders are read: the two links to a.pem add no second A, and notes.txt
    // holding D is expected to be skipped.
    QTest::newRow("folder only, with links")
        << layoutOf({"certs/a.pem=A", "certs/bc.crt=BC", "certs/1a2b3c4d.0->a.pem",
                       "certs/a-again.pem->a.pem", "certs/notes.txt=D"})
        << "ABC";
    // A certificate found in two folders counts once.
    QTest::newRow("same certificate in two folders")
        << layoutOf({"certs/a.pem=A", "more/copy-of-a.crt=A", "more/d.pem=D"}) << "AD";
    // A bundle with no PEM gives no roots, so the folders are searched and B is found; the warning
    // this raises is expected below.
    QTest::newRow("bundle holding no certificate") << layoutOf({"bundle=junk", "more/b.pem=B"})
                                                   << "B";
    // A file without a certificate extension is expected to yield nothing, so the sorted result is
    // empty.
    QTest::newRow("nothing") << layoutOf({"certs/readme=A"}) << "";
}

void TlsTrustTest::rootStoreLayouts()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);

    // The first four distinct system roots become A to D; the row cannot run on a machine with
    // fewer than four.
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    QList<QSslCertificate> named; // A, B, C, D: four different system roots
    for (const QSslCertificate &root : system) {
        if (!named.contains(root))
            named.append(root);
        if (named.size() == 4)
            break;
    }
    QCOMPARE(named.size(), 4);

    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("certs")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("more")));
    for (const QString &file : files) {
        // The text before "->" names the link and the text after it is its relative target, which
        // resolves in the same folder.
        const int link = file.indexOf(QLatin1String("->"));
        if (link > 0) {
            QVERIFY(QFile::link(file.mid(link + 2), root.filePath(file.left(link))));
            continue;
        }
        // The text before "=" is the path and the text after it is either "junk" or a string of
        // letters.
        const QString path = root.filePath(file.section(QLatin1Char('='), 0, 0));
        const QString content = file.section(QLatin1Char('='), 1);
        if (content == QLatin1String("junk")) {
            QFile junk(path);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a certificate\n");
            continue;
        }
        QList<QSslCertificate> certificates;
        for (const QChar letter : content)
            certificates.append(named.at(letter.unicode() - 'A'));
        QVERIFY(writePem(path, certificates));
    }

    // Missing paths are listed in both parts of the layout so that skipping absent entries is
    // exercised too.
    const platform::RootStoreLayout layout{
        {root.filePath(QStringLiteral("missing-bundle")), root.filePath(QStringLiteral("bundle"))},
        {root.filePath(QStringLiteral("certs")), root.filePath(QStringLiteral("more")),
         root.filePath(QStringLiteral("missing-folder"))}};
    if (files.contains(QStringLiteral("bundle=junk")))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("holds no PEM")));
    const QList<QSslCertificate> found = platform::readRootStore(layout);

    QString letters;
    for (const QSslCertificate &certificate : found)
        letters += QLatin1Char(char('A' + named.indexOf(certificate)));
    // Sorting makes the order of the roots irrelevant.
    std::sort(letters.begin(), letters.end());
    QCOMPARE(letters, expected);
}

void TlsTrustTest::configurationVerifiesPeerWithAskedProtocol_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("TLS 1.2 exactly") << int(QSsl::TlsV1_2);
    QTest::newRow("secure protocols") << int(QSsl::SecureProtocols);
}

void TlsTrustTest::configurationVerifiesPeerWithAskedProtocol()
{
    QFETCH(int, protocol);
    const QSslConfiguration config = TlsTrust::configuration(QSsl::SslProtocol(protocol));
    // The requested protocol must come back unchanged, and peer verification must be on for both
    // rows.
    QCOMPARE(int(config.protocol()), protocol);
    QCOMPARE(config.peerVerifyMode(), QSslSocket::VerifyPeer);
}

void TlsTrustTest::unreadableBundleLeavesSystemRoots_data()
{
    QTest::addColumn<QString>("content"); // empty: the file does not exist
    QTest::newRow("missing file") << QString();
    QTest::newRow("no PEM inside") << QStringLiteral("not a certificate\n");
}

void TlsTrustTest::unreadableBundleLeavesSystemRoots()
{
    QFETCH(QString, content);
    // Each row writes to its own file, named after its data tag.
    const QString path = m_dir->filePath(
        QStringLiteral("broken-%1.pem").arg(QLatin1String(QTest::currentDataTag())));
    // Empty content writes nothing, so the path stays missing.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content.toUtf8());
    }
    qputenv(TlsTrust::extraCaVariable, QFile::encodeName(path));
    // The reason must reach the debug output rather than vanish.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("extra CA bundle")));
    // A broken bundle must not remove or duplicate any system root.
    QVERIFY(isExactly(TlsTrust::configuration().caCertificates(), systemRootSet()));
}

void TlsTrustTest::serverTrust_data()
{
    QTest::addColumn<QString>("server"); // "service" or "elsewhere"
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("bundle"); // "none", "service", "elsewhere", "both"
    QTest::addColumn<bool>("trusted");

    QTest::newRow("no extra bundle") << "service"
                                     << "127.0.0.1"
                                     << "none" << false;
    QTest::newRow("another authority's bundle") << "service"
                                                << "127.0.0.1"
                                                << "elsewhere" << false;
    QTest::newRow("own authority, by address") << "service"
                                               << "127.0.0.1"
                                               << "service" << true;
    QTest::newRow("own authority, by name") << "service"
                                            << "localhost"
                                            << "service" << true;
    QTest::newRow("bundle of two, first") << "service"
                                          << "127.0.0.1"
                                          << "both" << true;
    QTest::newRow("bundle of two, second, wrong host") << "elsewhere"
                                                       << "127.0.0.1"
                                                       << "both" << false;
    QTest::newRow("trusted authority, wrong host") << "elsewhere"
                                                   << "localhost"
                                                   << "elsewhere" << false;
}

void TlsTrustTest::serverTrust()
{
    QFETCH(QString, server);
    QFETCH(QString, hostName);
    QFETCH(QString, bundle);
    QFETCH(bool, trusted);

    // "none" sets nothing, leaving the variable unset by `cleanup`.
    const ServiceStandIn &target = server == QLatin1String("service") ? m_service : m_elsewhere;
    if (bundle == QLatin1String("service"))
        qputenv(TlsTrust::extraCaVariable, QFile::encodeName(m_service.caBundlePath()));
    else if (bundle == QLatin1String("elsewhere"))
        qputenv(TlsTrust::extraCaVariable, QFile::encodeName(m_elsewhere.caBundlePath()));
    else if (bundle == QLatin1String("both"))
        qputenv(TlsTrust::extraCaVariable, QFile::encodeName(m_bothBundles));

    QByteArray body;
    const QNetworkReply::NetworkError error =
        fetch(QStringLiteral("https://%1:%2/hello.txt").arg(hostName).arg(target.port()), &body);
    if (trusted) {
        QCOMPARE(error, QNetworkReply::NoError);
        QCOMPARE(body, QByteArray("hello"));
    } else {
        // Rejection must come from the handshake, not a timeout or HTTP error, and must deliver no
        // body.
        QCOMPARE(error, QNetworkReply::SslHandshakeFailedError);
        QVERIFY(body.isEmpty());
    }
}

void TlsTrustTest::downloaderRefusesUntrustedServer()
{
    // The file exists, so a failure can only come from TLS and not from a missing file.
    QVERIFY(m_service.putFile(QStringLiteral("packages/untrusted.zip"), "program"));
    QTemporaryDir saveDir;
    // No owner: the downloader then raises nothing beyond its own signals.
    auto downloader = std::make_unique<DownLoadFileHttps>(
        m_service.url(QStringLiteral("packages/untrusted.zip")), saveDir.path(), nullptr);
    QSignalSpy failed(downloader.get(), &DownLoadFileHttps::sigDownFailed);
    QSignalSpy finished(downloader.get(), &DownLoadFileHttps::sigDownloadFinished);
    // `true` here only means the download started; the outcome arrives through the spied signals.
    QVERIFY(downloader->downloadFile());
    // Waits for whichever signal comes first, for up to two minutes.
    QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty() || !finished.isEmpty(), 120000);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!QFileInfo::exists(saveDir.filePath(QStringLiteral("untrusted.zip"))));
    QCOMPARE(m_service.requestsTo(QStringLiteral("/packages/untrusted.zip")).size(), 0);
}

QTEST_GUILESS_MAIN(TlsTrustTest)
#include "tst_tlstrust.moc"
