#pragma once

#include <QFuture>
#include <QImage>
#include <QPixmap>
#include <QString>

// Decodes an image on a pool thread while the main thread is busy building a window, then leaves
// it in the pixmap cache where QPixmap's own loading of that path looks before it decodes.
//
// A style sheet names its images by path, and the style engine loads them on the main thread when
// it first polishes the widget: for the launcher's 1260 x 764 background that decode is the
// largest single piece of work between the start and the first paint. With the image decoded
// beside the window's construction, the polish finds it ready.
//
// The cache key is the one Qt 5's loader builds (its own path, time, size and pixel type). Should a
// Qt release build it differently, the loader simply misses and decodes as before: only the gain
// is lost, never the image.
class PixmapPrewarm
{
public:
    explicit PixmapPrewarm(const QString &path);
    ~PixmapPrewarm();

    PixmapPrewarm(const PixmapPrewarm &) = delete;
    PixmapPrewarm &operator=(const PixmapPrewarm &) = delete;

    // Waits for the decode and puts the result into the pixmap cache; the cache must have room for
    // it at that moment. Returns the cached pixmap, null when the image could not be read. Call on
    // the main thread, once.
    QPixmap install();

    // The key under which QPixmap(path) finds a loaded image in the pixmap cache.
    static QString loaderCacheKey(const QString &path);

private:
    QString m_path;
    QFuture<QImage> m_decoded;
};
