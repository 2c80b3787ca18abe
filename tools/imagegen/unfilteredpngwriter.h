#pragma once

#include <QImage>
#include <QString>

// Writes 8-bit RGB or RGBA PNG files whose rows carry no PNG filter. The window background is
// decoded on every start before the first paint; unfiltered rows decode in about half the time
// of libpng's adaptive filters, for a file only slightly larger.
class UnfilteredPngWriter
{
public:
    // RGBA when the image has an alpha channel, RGB otherwise.
    static bool write(const QImage &image, const QString &path);
};
