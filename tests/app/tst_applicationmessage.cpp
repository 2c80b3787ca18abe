// How a model application's message is read: fields, token, command, and what bad input becomes.
#include "app/applicationmessage.h"

#include <QtTest>

using Command = ApplicationMessage::Command;
// Lets the Command enum serve as a column type of the data table, so QTest::addColumn and QTEST
// can store, fetch and compare it.
Q_DECLARE_METATYPE(ApplicationMessage::Command)

class TestApplicationMessage : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

// Each row gives raw bytes and what parse must make of them: the first field as token, the last
// field as command text, the number of fields split at "__MR__", and the command recognised from
// that last field.
void TestApplicationMessage::parse_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("commandText");
    QTest::addColumn<int>("fieldCount");
    QTest::addColumn<Command>("command");

    // A 32-digit lower-case hex token, the form the launcher's tokens take; most rows append
    // "__MR__" and a command to it.
    const QByteArray token("0123456789abcdef0123456789abcdef");
    QTest::newRow("close") << token + "__MR__close" << QString::fromLatin1(token)
                           << QStringLiteral("close") << 2 << Command::Close;
    QTest::newRow("not supported")
        << token + "__MR__not_support_model" << QString::fromLatin1(token)
        << QStringLiteral("not_support_model") << 2 << Command::NotSupportModel;
    // The token is compared by the window; here a wrong one is just another first field.
    QTest::newRow("wrong token") << QByteArray("ffff__MR__close") << QStringLiteral("ffff")
                                 << QStringLiteral("close") << 2 << Command::Close;
    QTest::newRow("no separator: token and command are the same field")
        << QByteArray("close") << QStringLiteral("close") << QStringLiteral("close") << 1
        << Command::Close;
    QTest::newRow("empty middle field") << token + "__MR____MR__close" << QString::fromLatin1(token)
                                        << QStringLiteral("close") << 3 << Command::Close;
    QTest::newRow("empty token") << QByteArray("__MR__close") << QString()
                                 << QStringLiteral("close") << 2 << Command::Close;
    // Worked: "tok__MR__close__MR__" splits into "tok", "close" and "", three fields with an empty
    // last one, so no command is recognised.
    QTest::newRow("trailing separator: empty command")
        << token + "__MR__close__MR__" << QString::fromLatin1(token) << QString() << 3
        << Command::Other;
    QTest::newRow("empty message") << QByteArray() << QString() << QString() << 1 << Command::Other;
    QTest::newRow("commands are case-sensitive")
        << token + "__MR__Close" << QString::fromLatin1(token) << QStringLiteral("Close") << 2
        << Command::Other;
    // A lower-case separator does not split, so the whole payload is a single field that is both
    // the token and the command text.
    QTest::newRow("separator is case-sensitive")
        << token + "__mr__close" << QString::fromLatin1(token + "__mr__close")
        << QString::fromLatin1(token + "__mr__close") << 1 << Command::Other;
    QTest::newRow("command with trailing newline is another command")
        << token + "__MR__close\n"
        << QString::fromLatin1(token) << QStringLiteral("close\n") << 2 << Command::Other;
    QTest::newRow("unknown command") << token + "__MR__open" << QString::fromLatin1(token)
                                     << QStringLiteral("open") << 2 << Command::Other;
    // Everything from the zero byte on is dropped before splitting, so the "open" behind it never
    // becomes the command.
    QTest::newRow("text after a zero byte is not part of the message")
        << token + "__MR__close" + QByteArray("\0__MR__open", 11) << QString::fromLatin1(token)
        << QStringLiteral("close") << 2 << Command::Close;
    // With the zero byte first nothing remains: one empty field, the same result as the empty
    // message.
    QTest::newRow("zero byte first: empty text")
        << QByteArray("\0x__MR__close", 13) << QString() << QString() << 1 << Command::Other;
    // Bytes that are not UTF-8 become U+FFFD; the rest of the message still counts.
    QTest::newRow("invalid UTF-8 in the token")
        << QByteArray("\xff\xfe"
                      "ab__MR__close")
        << QString(QChar(0xFFFD)) + QChar(0xFFFD) + QStringLiteral("ab") << QStringLiteral("close")
        << 2 << Command::Close;
    // Qt replaces each byte of a cut-off sequence: the command is no longer "close".
    QTest::newRow("truncated UTF-8 sequence in the command")
        << QByteArray("tok__MR__close\xe4\xb8") << QStringLiteral("tok")
        << QStringLiteral("close") + QChar(0xFFFD) + QChar(0xFFFD) << 2 << Command::Other;
    // Multi-byte UTF-8 decodes to two characters in the token and leaves the split at the
    // separator unchanged.
    QTest::newRow("UTF-8 text") << QByteArray("令牌__MR__close") << QStringLiteral("令牌")
                                << QStringLiteral("close") << 2 << Command::Close;
}

void TestApplicationMessage::parse()
{
    // Each QTEST below compares one accessor of the parsed message with the column of the same
    // name in the current row.
    QFETCH(QByteArray, payload);
    const ApplicationMessage message = ApplicationMessage::parse(payload);
    QTEST(message.token(), "token");
    QTEST(message.commandText(), "commandText");
    QTEST(int(message.fields().size()), "fieldCount");
    QTEST(message.command(), "command");
}

// The test needs no widgets, so a core application without a GUI runs it.
QTEST_GUILESS_MAIN(TestApplicationMessage)
#include "tst_applicationmessage.moc"
