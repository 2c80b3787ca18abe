/*
 * Data-driven tests for turning a download address into a local file name and for deciding whether
 * a name is plain. Each `_data` slot fills rows, and Qt runs the paired slot once per row.
 * `nameFromAddress` requires the text entry point and the `QUrl` entry point of `PackageFileName`
 * to give the same name. That name is the last path segment, percent-decoded once, or
 * "Tolvane.exe" when the path has no segment.
 */
#include "online/packagefilename.h"

#include <QtTest>

class PackageFileNameTest : public QObject
{
    Q_OBJECT

private slots:
    void nameFromAddress_data();
    void nameFromAddress();
    void plainNames_data();
    void plainNames();
};

void PackageFileNameTest::nameFromAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    // Only the last path segment is kept, so "/apps/v2/" is dropped.
    QTest::newRow("last segment") << "https://h.example/apps/v2/DSP-408.zip"
                                  << "DSP-408.zip";
    // Slashes and ".zip" inside the query or fragment must not become the name; only the path
    // counts.
    QTest::newRow("query and fragment ignored")
        << "https://h.example/apps/pkg.zip?token=a/b.zip#x.zip"
        << "pkg.zip";
    // The last segment here is empty, so the name falls back to "Tolvane.exe"; the next two rows
    // reach the same fallback with no path or a bare "/".
    QTest::newRow("folder address") << "https://h.example/apps/"
                                    << "Tolvane.exe";
    QTest::newRow("host only") << "https://h.example"
                               << "Tolvane.exe";
    QTest::newRow("host and slash") << "https://h.example/"
                                    << "Tolvane.exe";
    QTest::newRow("encoded space") << "https://h.example/a/My%20Model.zip"
                                   << "My Model.zip";
    // The raw space parses only because the `QUrl` below is built in `TolerantMode`, and it must
    // give the same name as "%20".
    QTest::newRow("raw space, tolerant parse") << "https://h.example/a/My Model.zip"
                                               << "My Model.zip";
    QTest::newRow("encoded UTF-8")
        << "https://h.example/%E8%B0%83%E9%9F%B3.zip" << QString::fromUtf8("调音.zip");
    // "%2541" decodes once to "%41"; a second decode would turn it into "aA.zip".
    QTest::newRow("encoded percent decoded once") << "https://h.example/a%2541.zip"
                                                  << "a%41.zip";
    // An encoded slash stays inside the name (and makes it unusable) instead of cutting it.
    QTest::newRow("encoded slash") << "https://h.example/x/..%2F..%2Fevil.zip"
                                   << "../../evil.zip";
    // "%2E%2E" decodes to "..", a name that `isPlain` rejects below.
    QTest::newRow("encoded dot-dot") << "https://h.example/x/%2E%2E"
                                     << "..";
    QTest::newRow("encoded backslash") << "https://h.example/x/a%5Cb.zip"
                                       << "a\\b.zip";
}

void PackageFileNameTest::nameFromAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(PackageFileName::fromUrlText(address), expected);
    // Both entry points must agree row by row.
    QCOMPARE(PackageFileName::fromUrl(QUrl(address, QUrl::TolerantMode)), expected);
}

void PackageFileNameTest::plainNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");

    QTest::newRow("package") << "DSP-408.zip" << true;
    QTest::newRow("space and ampersand") << "A & B 4X.zip" << true;
    // Dots make a name unplain only when the whole name is "." or ".."; "..." and "..hidden" stay
    // plain.
    QTest::newRow("three dots") << "..." << true;
    QTest::newRow("leading dots") << "..hidden" << true;
    QTest::newRow("non-ASCII") << QString::fromUtf8("调音.exe") << true;
    // From here every row must be rejected: the empty name, the two dot names, any slash or
    // backslash, and control characters including DEL (0x7f) and C1 (0x85).
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot-dot") << ".." << false;
    QTest::newRow("slash") << "a/b.zip" << false;
    QTest::newRow("leading slash") << "/etc" << false;
    QTest::newRow("backslash") << "a\\b.zip" << false;
    // The NUL is appended as a `QChar` because a C string literal would end at it.
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << false;
    QTest::newRow("line feed") << "a\nb" << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("DEL") << QString(QStringLiteral("a") + QChar(0x7f)) << false;
    QTest::newRow("C1 control") << QString(QStringLiteral("a") + QChar(0x85)) << false;
}

void PackageFileNameTest::plainNames()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(PackageFileName::isPlain(name), plain);
}

QTEST_GUILESS_MAIN(PackageFileNameTest)
#include "tst_packagefilename.moc"
