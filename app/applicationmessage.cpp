#include "app/applicationmessage.h"

ApplicationMessage ApplicationMessage::parse(const QByteArray &payload)
{
    ApplicationMessage message;
    const int zero = payload.indexOf('\0');
    message.m_text = QString::fromUtf8(zero >= 0 ? payload.left(zero) : payload);
    // split() always yields at least one field, so token() and commandText() are never out of
    // range, even for an empty text.
    message.m_fields = message.m_text.split(separator(), Qt::KeepEmptyParts, Qt::CaseSensitive);
    return message;
}

ApplicationMessage::Command ApplicationMessage::command() const
{
    const QString command = commandText();
    if (command == QLatin1String("close"))
        return Command::Close;
    if (command == QLatin1String("not_support_model"))
        return Command::NotSupportModel;
    return Command::Other;
}
