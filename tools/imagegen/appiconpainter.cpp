/*
 * Draws the application icon at any pixel size by scaling one fixed 256-unit design onto a
 * transparent square. sizes() lists the sizes the generator writes, and each paint() call is
 * independent of the others. Below 32 pixels the chip's pins are left out, and the wave and ring
 * get wider pens in design units so they still cover about a pixel.
 */
#include "tools/imagegen/appiconpainter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

QList<int> AppIconPainter::sizes()
{
    return {16, 22, 24, 32, 48, 64, 128, 256};
}

QImage AppIconPainter::paint(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is in design units. At size 48 the factor is 0.1875, so the 240-unit
    // backdrop covers 45 pixels.
    painter.scale(size / 256.0, size / 256.0);
    const bool small = size < 32;

    // Backdrop: the window's near-black with a faint blue glow from the chip.
    QLinearGradient back(0, 0, 0, 256);
    back.setColorAt(0, QColor(40, 44, 52));
    back.setColorAt(1, QColor(18, 20, 24));
    painter.setPen(Qt::NoPen);
    painter.setBrush(back);
    painter.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
    QRadialGradient glow(QPointF(128, 112), 110);
    glow.setColorAt(0, QColor(40, 120, 255, 110));
    glow.setColorAt(1, QColor(40, 120, 255, 0));
    painter.setBrush(glow);
    // The glow fills the same rounded rectangle as the backdrop, so it never spills into the
    // transparent corners.
    painter.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    // Chip with pins on all four sides.
    const QRectF chip(76, 52, 104, 104);
    if (!small) {
        painter.setBrush(QColor(150, 160, 175));
        for (int i = 0; i < 5; ++i) {
            // Five pins at a pitch of 19, starting 14 units in: x 90, 109, 128, 147 and 166. The
            // last one ends at 174, inside the chip's 76..180 span.
            const qreal at = chip.left() + 14 + i * 19;
            painter.drawRect(QRectF(at, chip.top() - 16, 8, 16));
            painter.drawRect(QRectF(at, chip.bottom(), 8, 16));
            const qreal down = chip.top() + 14 + i * 19;
            painter.drawRect(QRectF(chip.left() - 16, down, 16, 8));
            painter.drawRect(QRectF(chip.right(), down, 16, 8));
        }
    }
    QLinearGradient die(chip.topLeft(), chip.bottomRight());
    die.setColorAt(0, QColor(70, 150, 255));
    die.setColorAt(1, QColor(20, 70, 190));
    painter.setBrush(die);
    painter.drawRoundedRect(chip, 12, 12);

    // Sound wave across the chip and below it: what the unit processes.
    QPainterPath wave;
    wave.moveTo(36, 200);
    for (int x = 36; x <= 220; x += 4) {
        // t runs from 0 to 1 over the 184-unit width. The half-sine envelope holds both ends at y
        // 200, while the inner sine makes three full cycles with an amplitude of up to 26.
        const qreal t = (x - 36) / 184.0;
        const qreal envelope = std::sin(t * 3.14159265);
        wave.lineTo(x, 200 - envelope * 26 * std::sin(t * 3.14159265 * 6));
    }
    painter.setBrush(Qt::NoBrush);
    // At size 16 the 18-unit pen is about 1.1 pixels wide, where 10 units would be about 0.6.
    painter.setPen(QPen(Qt::white, small ? 18 : 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(wave);

    // A white "Q"-like ring on the chip: the product's mark.
    painter.setPen(QPen(Qt::white, small ? 20 : 12));
    painter.drawEllipse(QPointF(128, 104), 26, 26);
    painter.drawLine(QPointF(142, 118), QPointF(158, 134));
    painter.end();
    return image;
}
