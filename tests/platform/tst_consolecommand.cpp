#include "platform/consolecommand.h"

#include <QRegularExpression>
#include <QtTest>

// The console-command runner behind the equipment identity: what it keeps of a console's output.
class TestConsoleCommand : public QObject
{
    Q_OBJECT

private slots:
    void outputCleaning_data();
    void outputCleaning();
};

void TestConsoleCommand::outputCleaning_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");

    // sh's printf turns \r \n and \000 into the bytes a console would print; the command's last
    // word is the heading to remove (sh takes it as $0 and ignores it).
    QTest::newRow("heading, trailing blanks and empty lines around one value")
        << QStringLiteral("sh -c \"printf 'UUID  \\r\\r\\n4C4C4544-0042-3510-8052-B4C04F4B4E32  "
                          "\\r\\r\\n\\r\\r\\n\\r\\r\\n'\" uuid")
        << QStringLiteral("4C4C4544-0042-3510-8052-B4C04F4B4E32");
    QTest::newRow("heading removed in any letter case")
        << QStringLiteral("sh -c \"printf 'ProcessorId\\nBFEBFBFF000906EA\\n'\" processorid")
        << QStringLiteral("BFEBFBFF000906EA");
    QTest::newRow("blanks between two values stay")
        << QStringLiteral("sh -c \"printf 'ProcessorId  \\r\\nBFEBFBFF000906EA  \\r\\n"
                          "BFEBFBFF000906EB  \\r\\n'\" processorid")
        << QStringLiteral("BFEBFBFF000906EA  BFEBFBFF000906EB");
    QTest::newRow("every occurrence of the heading goes")
        << QStringLiteral("sh -c \"printf 'Name\\nfirstnamelast\\n'\" NAME")
        << QStringLiteral("firstlast");
    QTest::newRow("decoding stops at a zero byte")
        << QStringLiteral("sh -c \"printf 'UUID\\nA1B2\\000junk'\" uuid") << QStringLiteral("A1B2");
    // The last word is taken as the heading whatever it is, even when it is the printed value.
    QTest::newRow("last word removed even when it is the value")
        << QStringLiteral("printf value") << QString();
    QTest::newRow("case of the value is kept")
        << QStringLiteral("sh -c \"printf 'SerialNumber\\r\\nAbC-123\\r\\n'\" serialnumber")
        << QStringLiteral("AbC-123");
    QTest::newRow("no output") << QStringLiteral("true uuid") << QString();
    QTest::newRow("output on stderr only")
        << QStringLiteral("sh -c \"echo uuid 1>&2\" uuid") << QString();
    // Input at its end: a command that reads its input first must not wait for ever (the
    // unlimited wait would hang the identity). `timeout` tells an input left open from one at
    // its end without making the test depend on timing.
    QTest::newRow("input is at its end")
        << QStringLiteral("sh -c \"if timeout 5 cat >/dev/null; then printf 'Heading\\neof'; "
                          "else printf 'Heading\\nopen'; fi\" heading")
        << QStringLiteral("eof");
    QTest::newRow("program missing")
        << QStringLiteral("quillomat-no-such-program csproduct get uuid") << QString();
}

void TestConsoleCommand::outputCleaning()
{
    QFETCH(QString, command);
    QFETCH(QString, expected);
    if (expected.isEmpty() && command.startsWith(QLatin1String("quillomat-no-such")))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not start")));
    const QString output = platform::runCommandOutput(command);
    QCOMPARE(output, expected);
}

QTEST_GUILESS_MAIN(TestConsoleCommand)
#include "tst_consolecommand.moc"
