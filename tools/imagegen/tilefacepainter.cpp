/*
 * Paints the model tile's two 318 × 106 faces. card() fills a transparent image with a slate
 * rounded rectangle, normalFace() returns that card unchanged, and focusFace() draws a white rim
 * onto a copy of it.
 */
#include "tools/imagegen/tilefacepainter.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kWidth = 318;
constexpr int kHeight = 106;
constexpr qreal kCornerRadius = 8.0;
const QColor kSlate(48, 51, 57);
} // namespace

QImage TileFacePainter::card()
{
    // ARGB32 cleared to transparent, so the pixels outside the 8-pixel rounded corners stay
    // see-through.
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSlate);
    painter.drawRoundedRect(QRectF(0, 0, kWidth, kHeight), kCornerRadius, kCornerRadius);
    return image;
}

QImage TileFacePainter::normalFace()
{
    return card();
}

QImage TileFacePainter::focusFace()
{
    QImage image = card();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen rim(Qt::white);
    rim.setWidthF(1.5);
    painter.setPen(rim);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path: inset by half its width so the rim stays inside the card.
    const qreal inset = rim.widthF() / 2.0;
    // With a width of 1.5 the inset is 0.75: the rim path spans 0.75..317.25 across with radius
    // 7.25, so its outer edge meets the card's edge.
    painter.drawRoundedRect(QRectF(inset, inset, kWidth - 2 * inset, kHeight - 2 * inset),
                            kCornerRadius - inset, kCornerRadius - inset);
    return image;
}
