#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One message from a started model application: "<token>__MR__<command>". The text is split at
// every separator, empty fields included; the token is the first field and the command the last,
// so a text without a separator is its own token and command.
class ApplicationMessage
{
public:
    enum class Command
    {
        Other,
        Close,
        NotSupportModel
    };

    static QString separator() { return QStringLiteral("__MR__"); }

    // Decodes the payload once: bytes after a zero byte are not part of the text, and bytes that
    // are not UTF-8 become replacement characters.
    static ApplicationMessage parse(const QByteArray &payload);

    QString text() const { return m_text; }
    QStringList fields() const { return m_fields; }
    QString token() const { return m_fields.first(); }
    QString commandText() const { return m_fields.last(); }
    // "close" and "not_support_model" exactly as written; any other text is Other.
    Command command() const;

private:
    QString m_text;
    QStringList m_fields;
};
