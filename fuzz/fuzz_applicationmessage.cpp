// libFuzzer target for the application message a model application sends: any bytes must give
// a message whose fields put back together are its text, whose token and command are its first
// and last field, and whose text ends before the first zero byte.

#include "app/applicationmessage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray payload(reinterpret_cast<const char *>(data), int(size));
    const ApplicationMessage message = ApplicationMessage::parse(payload);
    const QStringList fields = message.fields();
    if (fields.isEmpty() || fields.join(ApplicationMessage::separator()) != message.text())
        std::abort();
    if (message.token() != fields.first() || message.commandText() != fields.last())
        std::abort();
    if (message.text().contains(QChar(0)))
        std::abort();
    const bool close = message.command() == ApplicationMessage::Command::Close;
    if (close != (message.commandText() == QLatin1String("close")))
        std::abort();
    // Valid UTF-8 up to the zero byte comes back byte for byte.
    const int zero = payload.indexOf('\0');
    const QByteArray text = zero >= 0 ? payload.left(zero) : payload;
    if (!message.text().contains(QChar(0xFFFD)) && message.text().toUtf8() != text)
        std::abort();
    return 0;
}
