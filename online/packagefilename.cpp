#include "online/packagefilename.h"

namespace PackageFileName {

QString defaultName()
{
    return QStringLiteral("Tolvane.exe");
}

QString fromUrl(const QUrl &url, const QString &fallback)
{
    // The segment is cut from the encoded path and decoded afterwards: an encoded "/" (%2F)
    // belongs to the name and makes it unusable, rather than quietly starting a new segment as
    // QUrl::fileName(QUrl::FullyDecoded) would have it.
    const QString path = url.path(QUrl::FullyEncoded);
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = QUrl::fromPercentEncoding(segment.toLatin1());
    return name.isEmpty() ? fallback : name;
}

QString fromUrlText(const QString &urlText, const QString &fallback)
{
    return fromUrl(QUrl(urlText, QUrl::TolerantMode), fallback);
}

bool isPlain(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // Category Other_Control covers NUL, C0, DEL and C1.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace PackageFileName
