/*
 * Paints the self-updater's four images. background() layers a vertical gradient, a faint diagonal
 * grid whose per-line alpha comes from a seeded generator, a glow on the dial centre, a rule under
 * the title and a dark band at the foot. progressBack() and progressFront() both go through ring()
 * with different colours, so the empty and filled rings have identical geometry; only the front
 * ring gets a halo. logo() draws a tile, a speaker cone and a circular arrow.
 */
#include "tools/imagegen/updaterimagepainter.h"

#include "tools/imagegen/seededrandom.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {
constexpr int kWidth = 600;
constexpr int kHeight = 400;
// The indicator's centre in the window.
const QPointF kDialCentre(300, 190);
constexpr int kRingSize = 200;
constexpr qreal kRingWidth = 16;
constexpr int kLogoSize = 96;
} // namespace

QImage UpdaterImagePainter::background()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient base(0, 0, 0, kHeight);
    base.setColorAt(0, QColor(28, 32, 40));
    base.setColorAt(1, QColor(12, 14, 18));
    painter.fillRect(image.rect(), base);

    // Faint diagonal grid, drawn from a fixed seed so every run gives the same picture.
    SeededRandom random(0x0DA7E5EEDULL);
    for (int x = -kHeight; x < kWidth; x += 24) {
        const int alpha = random.between(6, 16);
        painter.setPen(QPen(QColor(120, 160, 220, alpha), 1));
        painter.drawLine(QPointF(x, kHeight), QPointF(x + kHeight, 0));
    }

    QRadialGradient glow(kDialCentre, 190);
    glow.setColorAt(0, QColor(40, 110, 200, 110));
    glow.setColorAt(0.6, QColor(30, 70, 140, 40));
    glow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(image.rect(), glow);

    // A thin bright line under the title row and a darker band behind the texts at the bottom.
    painter.fillRect(QRectF(20, 72, kWidth - 40, 1), QColor(90, 140, 210, 90));
    QLinearGradient band(0, 290, 0, kHeight);
    band.setColorAt(0, QColor(0, 0, 0, 0));
    band.setColorAt(1, QColor(0, 0, 0, 120));
    painter.fillRect(QRectF(0, 290, kWidth, kHeight - 290), band);
    painter.end();
    return image;
}

QImage UpdaterImagePainter::ring(const QColor &inner, const QColor &outer, const QColor &glow)
{
    QImage image(kRingSize, kRingSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QPointF centre(kRingSize / 2.0, kRingSize / 2.0);
    // 100 − 8 − 6 = 86, so the 16-pixel stroke spans radius 78..94 and leaves 6 pixels to the edge
    // for the halo.
    const qreal radius = kRingSize / 2.0 - kRingWidth / 2 - 6;

    // A glow colour with zero alpha skips the halo, which is the case for progressBack().
    if (glow.alpha() > 0) {
        // Stops at 0.70, 0.86 and 1.0 of radius 100: clear at 70, peaking at 86 on the ring's
        // centre line, and clear again at the image edge.
        QRadialGradient halo(centre, kRingSize / 2.0);
        halo.setColorAt(0.70, QColor(0, 0, 0, 0));
        halo.setColorAt(0.86, glow);
        halo.setColorAt(1.0, QColor(0, 0, 0, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(centre, kRingSize / 2.0, kRingSize / 2.0);
    }

    // The sweep starts at 90°, the top. Using inner at both ends hides the seam there and puts
    // outer at the bottom.
    QConicalGradient sweep(centre, 90);
    sweep.setColorAt(0, inner);
    sweep.setColorAt(0.5, outer);
    sweep.setColorAt(1, inner);
    painter.setPen(QPen(QBrush(sweep), kRingWidth, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);

    // Dark disc inside the ring, so the percentage stays readable on any backdrop.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(10, 14, 22, 150));
    // 86 − 8 − 4 = 74, which leaves a 4-pixel gap inside the ring.
    painter.drawEllipse(centre, radius - kRingWidth / 2 - 4, radius - kRingWidth / 2 - 4);
    painter.end();
    return image;
}

QImage UpdaterImagePainter::progressBack()
{
    return ring(QColor(58, 64, 76), QColor(44, 48, 58), QColor(0, 0, 0, 0));
}

QImage UpdaterImagePainter::progressFront()
{
    return ring(QColor(242, 79, 0), QColor(255, 170, 60), QColor(242, 120, 30, 90));
}

QImage UpdaterImagePainter::logo()
{
    QImage image(kLogoSize, kLogoSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient tile(0, 0, 0, kLogoSize);
    tile.setColorAt(0, QColor(52, 120, 220));
    tile.setColorAt(1, QColor(24, 62, 140));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(4, 4, kLogoSize - 8, kLogoSize - 8), 20, 20);

    const QPointF centre(kLogoSize / 2.0, kLogoSize / 2.0);
    // Speaker cone: a small square and a flared front.
    QPainterPath cone;
    cone.moveTo(34, 40);
    cone.lineTo(42, 40);
    cone.lineTo(54, 30);
    cone.lineTo(54, 66);
    cone.lineTo(42, 56);
    cone.lineTo(34, 56);
    cone.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(cone);

    // Circular arrow around it: the update.
    const QRectF arcRect(centre.x() - 30, centre.y() - 30, 60, 60);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 200, 120), 6, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree. The arc runs 280° counterclockwise from 60°,
    // leaving an 80° opening on the right.
    painter.drawArc(arcRect, 60 * 16, 280 * 16);
    QPainterPath head;
    // The arc starts at 60° on radius 30, which is (48 + 15, 48 − 26.0), so the arrowhead sits at
    // the arc's open end.
    const QPointF tip(centre.x() + 15, centre.y() - 26);
    head.moveTo(tip + QPointF(10, -2));
    head.lineTo(tip + QPointF(-4, -10));
    head.lineTo(tip + QPointF(-2, 8));
    head.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 200, 120));
    painter.drawPath(head);
    painter.end();
    return image;
}
