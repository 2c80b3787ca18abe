/*
 * Builds a whole PNG file in memory and writes it in one go. The image is converted to 8-bit RGB
 * or RGBA, each row gets a zero filter byte in front, zlib deflates the whole raster in one call,
 * and chunk() frames the IHDR, IDAT and IEND chunks after the signature.
 */
#include "tools/imagegen/unfilteredpngwriter.h"

#include <QFile>
#include <QtEndian>

#include <zlib.h>

namespace {

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray chunk(const char *type, const QByteArray &body)
{
    // The CRC covers the four type bytes and the body but not the length; the length counts only
    // the body.
    const QByteArray typed = QByteArray(type, 4) + body;
    const auto crc = static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size())));
    return bigEndian32(quint32(body.size())) + typed + bigEndian32(crc);
}

bool deflateAll(const QByteArray &raw, QByteArray *out)
{
    // compressBound gives the worst-case output size, so a single compress2 call is enough. The
    // buffer is then shrunk to the size it reports.
    uLongf size = compressBound(uLong(raw.size()));
    out->resize(int(size));
    if (compress2(reinterpret_cast<Bytef *>(out->data()), &size,
                  reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return false;
    out->resize(int(size));
    return true;
}

} // namespace

bool UnfilteredPngWriter::write(const QImage &image, const QString &path)
{
    const bool alpha = image.hasAlphaChannel();
    const QImage pixels =
        image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // Counts pixel bytes only. An RGB888 scanline may be padded, for example 318 × 3 = 954 bytes
    // in a 956-byte line, and that padding must not reach the file.
    const int rowBytes = pixels.width() * (alpha ? 4 : 3);
    QByteArray raw;
    raw.reserve((rowBytes + 1) * pixels.height());
    for (int y = 0; y < pixels.height(); ++y) {
        raw.append('\0'); // filter type "none"
        raw.append(reinterpret_cast<const char *>(pixels.constScanLine(y)), rowBytes);
    }
    QByteArray compressed;
    if (!deflateAll(raw, &compressed))
        return false;

    // IHDR is 13 bytes: width, height, bit depth, colour type and three zero method bytes.
    QByteArray header =
        bigEndian32(quint32(pixels.width())) + bigEndian32(quint32(pixels.height()));
    header.append(char(8));             // bits per channel
    header.append(char(alpha ? 6 : 2)); // colour type: RGBA or RGB
    header.append(3, '\0');             // deflate, adaptive filtering method, no interlace
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                           chunk("IDAT", compressed) + chunk("IEND", QByteArray());

    QFile file(path);
    // False if the file cannot be opened, is written short or cannot be flushed.
    return file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.flush();
}
