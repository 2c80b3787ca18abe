#include "ui/pixmapprewarm.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QPixmapCache>
#include <QtConcurrent>

#include <type_traits>

namespace {

// Qt's loader writes each number as its bytes in memory order, low nibble first.
template <typename T> QString loaderHex(T value)
{
    static_assert(std::is_integral<T>::value, "a number");
    static const char digits[] = "0123456789abcdef";
    QString text;
    text.reserve(int(sizeof(T) * 2));
    const auto *bytes = reinterpret_cast<const unsigned char *>(&value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        text.append(QLatin1Char(digits[bytes[i] & 0xf]));
        text.append(QLatin1Char(digits[bytes[i] >> 4]));
    }
    return text;
}

// The loader's "plain pixmap" type (a bitmap would be 1).
constexpr uint kPixmapType = 0;

} // namespace

PixmapPrewarm::PixmapPrewarm(const QString &path)
    : m_path(path), m_decoded(QtConcurrent::run([path] { return QImage(path); }))
{
}

PixmapPrewarm::~PixmapPrewarm()
{
    // The pool thread holds only its own copy of the path; waiting keeps its work from outliving
    // whoever asked for it (at exit, the pool is torn down with the application).
    m_decoded.waitForFinished();
}

QPixmap PixmapPrewarm::install()
{
    QImage image = m_decoded.result();
    // The future keeps its own reference to the image: dropped here, the pixmap can take over the
    // decoded pixels as they are instead of copying them, and they are not held twice for the run.
    m_decoded = QFuture<QImage>();
    if (image.isNull()) {
        qWarning() << "cannot decode" << m_path << "ahead of the window; it is loaded when drawn";
        return {};
    }
    const QPixmap pixmap = QPixmap::fromImage(std::move(image));
    if (!QPixmapCache::insert(loaderCacheKey(m_path), pixmap))
        qDebug() << "no room in the pixmap cache for" << m_path << "- it is decoded when drawn";
    return pixmap;
}

QString PixmapPrewarm::loaderCacheKey(const QString &path)
{
    const QFileInfo info(path);
    return QLatin1String("qt_pixmap") + info.absoluteFilePath() +
           loaderHex(uint(info.lastModified().toSecsSinceEpoch())) +
           loaderHex(quint64(info.size())) + loaderHex(kPixmapType);
}
