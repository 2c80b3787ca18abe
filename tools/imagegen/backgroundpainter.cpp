/*
 * Paints the fixed-size main-window backdrop in layers onto an RGB image: the board and its grid,
 * dim wandering traces, bright traces leaving the chip's pins, an additive glow, the chip, a
 * vignette, a dark lower band and the panel. paint() runs the layers in a fixed order, each drawn
 * over the ones before it, and the two free helpers give the chip rectangle and the colour ramp
 * that several layers share. One SeededRandom with a fixed seed feeds both trace layers in turn,
 * so every run gives the same picture. Any change to how many values the first layer draws shifts
 * every trace of the second.
 */
#include "tools/imagegen/backgroundpainter.h"

#include "tools/imagegen/seededrandom.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QtMath>

#include <cmath>

namespace {
constexpr int kWidth = 1260;
constexpr int kHeight = 764;

// Behind the window's no-device panel.
const QRectF kPanel(QPointF(413, 70), QPointF(848, 257));
// The processor sits under the panel and well above the models strip.
const QPointF kChipCentre(630.5, 408.5);
constexpr qreal kChipSize = 176;
constexpr qreal kDieSize = 104;
constexpr int kPinsPerSide = 11;
// The caption and the models strip start at y 565: from here down the picture stays dark.
constexpr qreal kLowerBandTop = 560;

// With centre (630.5, 408.5) and size 176, this spans x 542.5..718.5 and y 320.5..496.5.
QRectF chipRect()
{
    return QRectF(kChipCentre.x() - kChipSize / 2, kChipCentre.y() - kChipSize / 2, kChipSize,
                  kChipSize);
}

// Linear ramp from dark navy (22, 40, 70) at brightness 0 to light blue (82, 160, 255) at
// brightness 1.
QColor traceColour(qreal brightness, int alpha)
{
    return QColor(int(22 + 60 * brightness), int(40 + 120 * brightness), int(70 + 185 * brightness),
                  alpha);
}
} // namespace

QImage BackgroundPainter::paint()
{
    // The image is not cleared here, so paintBoard must stay the first layer: its fill covers
    // every pixel.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    SeededRandom random(0x51C0DE5EEDULL);
    paintBoard(painter);
    paintBackgroundTraces(painter, random);
    paintChipTraces(painter, random);
    // The glow comes after the traces so that it lights them, and before the chip so the package
    // stays crisp on top.
    paintGlow(painter);
    paintChip(painter);
    // Vignette, band and panel come last, so they darken or cover everything beneath them and the
    // panel keeps one flat tone.
    paintVignette(painter);
    paintLowerBand(painter);
    paintPanel(painter);
    painter.end();
    return image;
}

void BackgroundPainter::paintBoard(QPainter &painter)
{
    QRadialGradient board(kChipCentre, 760);
    board.setColorAt(0.0, QColor(13, 18, 29));
    board.setColorAt(0.55, QColor(8, 10, 17));
    board.setColorAt(1.0, QColor(4, 5, 8));
    painter.fillRect(QRect(0, 0, kWidth, kHeight), board);

    // A faint solder-mask grid gives the board some texture without noise.
    painter.setPen(QPen(QColor(255, 255, 255, 5), 1));
    // Lines every 24 pixels starting at 12. The half-pixel offset puts a 1-pixel pen on a single
    // pixel column instead of smearing it over two.
    for (int x = 12; x < kWidth; x += 24)
        painter.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, kHeight));
    for (int y = 12; y < kHeight; y += 24)
        painter.drawLine(QPointF(0, y + 0.5), QPointF(kWidth, y + 0.5));
}

// Each trace is stroked twice along the same polyline: first a wide, faint halo, then a thin core
// at full opacity. Halo alpha is 40 × brightness + 10, so a brightness of 0.2 gives 18.
void BackgroundPainter::paintTrace(QPainter &painter, const QPolygonF &path, qreal brightness)
{
    QPen halo(traceColour(brightness, int(40 * brightness + 10)), 6, Qt::SolidLine, Qt::RoundCap,
              Qt::RoundJoin);
    painter.setPen(halo);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(path);

    QPen core(traceColour(brightness, 255), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(core);
    painter.drawPolyline(path);
}

// A pad is a ring in the trace colour around a near-black hole, with a dot of 40 % of the radius
// at alpha 200 in the middle.
void BackgroundPainter::paintPad(QPainter &painter, const QPointF &centre, qreal radius,
                                 qreal brightness)
{
    painter.setPen(QPen(traceColour(brightness, 255), 1.6));
    painter.setBrush(QColor(6, 8, 12));
    painter.drawEllipse(centre, radius, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(traceColour(brightness, 200));
    painter.drawEllipse(centre, radius * 0.4, radius * 0.4);
}

void BackgroundPainter::paintBackgroundTraces(QPainter &painter, SeededRandom &random)
{
    // Dim buses wandering over the board, away from the chip: straight runs with 45° bends.
    for (int i = 0; i < 70; ++i) {
        // Start points lie on an 8-pixel lattice. A start within 260 pixels of the chip centre is
        // skipped after its two draws are already taken, so the number of traces varies while the
        // random sequence stays fixed.
        QPointF point(random.between(0, kWidth / 8) * 8, random.between(0, kHeight / 8) * 8);
        if (QLineF(point, kChipCentre).length() < 260)
            continue;
        QPolygonF path;
        path << point;
        // Direction d means an angle of d × 45° with y pointing down, so d = 2 heads down the
        // image.
        int direction = random.between(0, 7);
        const int segments = random.between(2, 4);
        for (int s = 0; s < segments; ++s) {
            const qreal angle = direction * M_PI / 4;
            const qreal length = random.between(4, 22) * 8;
            point += QPointF(std::cos(angle) * length, std::sin(angle) * length);
            path << point;
            // Adding 1 or 7 modulo 8 turns the next run 45° to one side or the other; it never
            // reverses.
            direction = (direction + (random.between(0, 1) ? 1 : 7)) % 8;
        }
        // Brightness 0.08..0.20, far dimmer than the chip's traces at 0.44..0.72.
        const qreal brightness = 0.08 + 0.12 * random.unit();
        paintTrace(painter, path, brightness);
        paintPad(painter, path.first(), 3.5, brightness);
        paintPad(painter, path.last(), 4.5, brightness);
    }
}

void BackgroundPainter::paintChipTraces(QPainter &painter, SeededRandom &random)
{
    // Every pin leaves the package straight, fans out at 45° and runs on towards the board's edge,
    // bright near the chip and fading away from it.
    const QRectF chip = chipRect();
    // 176 / 12 ≈ 14.67, so the 11 pins leave one pitch of margin at each corner.
    const qreal pitch = kChipSize / (kPinsPerSide + 1);
    for (int side = 0; side < 4; ++side) {
        for (int pin = 0; pin < kPinsPerSide; ++pin) {
            // Offsets run from −73.3 to +73.3. Pin 5 sits at 0, so its spread is 0.
            const qreal offset = (pin + 1) * pitch - kChipSize / 2;
            const qreal spread = offset / (kChipSize / 2); // -1 .. 1 along the side
            QPointF start;
            QPointF outward;
            QPointF along;
            switch (side) {
            case 0: // top
                // Traces start 10 pixels outside the package, within the 11-pixel leads that
                // paintChip later draws over them.
                start = QPointF(kChipCentre.x() + offset, chip.top() - 10);
                outward = QPointF(0, -1);
                along = QPointF(1, 0);
                break;
            case 1: // right
                start = QPointF(chip.right() + 10, kChipCentre.y() + offset);
                outward = QPointF(1, 0);
                along = QPointF(0, 1);
                break;
            case 2: // bottom
                start = QPointF(kChipCentre.x() + offset, chip.bottom() + 10);
                outward = QPointF(0, 1);
                along = QPointF(1, 0);
                break;
            default: // left
                start = QPointF(chip.left() - 10, kChipCentre.y() + offset);
                outward = QPointF(-1, 0);
                along = QPointF(0, 1);
                break;
            }
            const qreal firstRun = 18 + random.between(0, 3) * 6;
            // The diagonal leg moves fan pixels outward and the same distance along the side, away
            // from the side's middle. fan grows with |spread|: the middle pin gets 0, so its bend
            // and fanned points coincide, while an end pin (spread ±0.83) moves 50..120.
            const qreal fan = (60 + random.between(0, 6) * 14) * std::fabs(spread);
            const qreal sign = spread < 0 ? -1 : 1;
            const QPointF bend = start + outward * firstRun;
            const QPointF fanned = bend + outward * fan + along * (fan * sign);
            // A final run of 120..420 pixels often reaches the image edge; QPainter clips whatever
            // lies beyond it.
            const qreal finalRun = 120 + random.between(0, 10) * 30;
            const QPointF end = fanned + outward * finalRun;

            QPolygonF path;
            path << start << bend << fanned << end;
            // Brightness 0.55..0.90, scaled by 0.8 for the trace and 0.6 for the pad, so each pad
            // is dimmer than its trace.
            const qreal brightness = 0.55 + 0.35 * random.unit();
            paintTrace(painter, path, brightness * 0.8);
            // Three possible values, so about one trace in three ends in a pad.
            if (random.between(0, 2) == 0)
                paintPad(painter, end, 5, brightness * 0.6);
        }
    }
}

void BackgroundPainter::paintGlow(QPainter &painter)
{
    painter.save();
    // Plus adds the gradient's colour to the pixels already there, so traces under the glow
    // brighten instead of being covered. save/restore brings back the normal mode for the chip.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    QRadialGradient glow(kChipCentre, 300);
    glow.setColorAt(0.0, QColor(30, 110, 255, 150));
    glow.setColorAt(0.3, QColor(20, 80, 210, 70));
    glow.setColorAt(0.65, QColor(10, 40, 120, 20));
    glow.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.fillRect(QRect(0, 0, kWidth, kHeight), glow);
    painter.restore();
}

void BackgroundPainter::paintChip(QPainter &painter)
{
    const QRectF chip = chipRect();

    // Pins: short bright leads along every side.
    const qreal pitch = kChipSize / (kPinsPerSide + 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(150, 185, 230));
    // Four leads per step, one on each side, at the same offsets from which paintChipTraces starts
    // its traces.
    for (int pin = 0; pin < kPinsPerSide; ++pin) {
        const qreal offset = (pin + 1) * pitch - kChipSize / 2;
        painter.drawRect(QRectF(kChipCentre.x() + offset - 2.5, chip.top() - 11, 5, 11));
        painter.drawRect(QRectF(kChipCentre.x() + offset - 2.5, chip.bottom(), 5, 11));
        painter.drawRect(QRectF(chip.left() - 11, kChipCentre.y() + offset - 2.5, 11, 5));
        painter.drawRect(QRectF(chip.right(), kChipCentre.y() + offset - 2.5, 11, 5));
    }

    // Outer glow of the package edge.
    for (int ring = 6; ring >= 1; --ring) {
        painter.setPen(QPen(QColor(60, 150, 255, 18), ring * 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(chip, 10, 10);
    }

    // Package body.
    QLinearGradient body(chip.topLeft(), chip.bottomRight());
    body.setColorAt(0.0, QColor(30, 36, 50));
    body.setColorAt(1.0, QColor(12, 15, 23));
    painter.setPen(QPen(QColor(90, 180, 255), 2));
    painter.setBrush(body);
    painter.drawRoundedRect(chip, 10, 10);

    // Pin-one dot.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 90, 120));
    painter.drawEllipse(chip.topLeft() + QPointF(18, 18), 5, 5);

    // The die: a lit blue square with a fine cell pattern.
    const QRectF die(kChipCentre.x() - kDieSize / 2, kChipCentre.y() - kDieSize / 2, kDieSize,
                     kDieSize);
    QRadialGradient dieLight(kChipCentre, kDieSize * 0.75);
    dieLight.setColorAt(0.0, QColor(90, 190, 255));
    dieLight.setColorAt(0.5, QColor(30, 110, 230));
    dieLight.setColorAt(1.0, QColor(12, 50, 140));
    painter.setPen(QPen(QColor(140, 215, 255), 1.5));
    painter.setBrush(dieLight);
    painter.drawRoundedRect(die, 4, 4);

    painter.setPen(QPen(QColor(200, 235, 255, 45), 1));
    // Lines every 8 units from 8 to 96, twelve in each direction, inset 3 from the die edge.
    for (qreal step = 8; step < kDieSize; step += 8) {
        painter.drawLine(QPointF(die.left() + step, die.top() + 3),
                         QPointF(die.left() + step, die.bottom() - 3));
        painter.drawLine(QPointF(die.left() + 3, die.top() + step),
                         QPointF(die.right() - 3, die.top() + step));
    }

    // A neutral mark: two thin concentric rings in the middle of the die.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(230, 245, 255, 150), 1.5));
    painter.drawEllipse(kChipCentre, 20, 20);
    painter.setPen(QPen(QColor(230, 245, 255, 110), 1.2));
    painter.drawEllipse(kChipCentre, 11, 11);
}

void BackgroundPainter::paintVignette(QPainter &painter)
{
    // Centred on the image, not on the chip. The vignette is clear to 60 % of 820 pixels and
    // reaches alpha 170 at the rim; beyond that the gradient pads with its last colour.
    QRadialGradient vignette(QPointF(kWidth / 2.0, kHeight / 2.0), 820);
    vignette.setColorAt(0.0, QColor(0, 0, 0, 0));
    vignette.setColorAt(0.6, QColor(0, 0, 0, 30));
    vignette.setColorAt(1.0, QColor(0, 0, 0, 170));
    painter.fillRect(QRect(0, 0, kWidth, kHeight), vignette);
}

void BackgroundPainter::paintLowerBand(QPainter &painter)
{
    // The gradient runs from y 500 to 560, and the fill from 500 to the bottom. It is transparent
    // at 500 and reaches alpha 238 at 560, which padding holds down to the last row.
    QLinearGradient band(QPointF(0, kLowerBandTop - 60), QPointF(0, kLowerBandTop));
    band.setColorAt(0.0, QColor(3, 4, 6, 0));
    band.setColorAt(1.0, QColor(3, 4, 6, 238));
    painter.fillRect(QRectF(0, kLowerBandTop - 60, kWidth, kHeight - kLowerBandTop + 60), band);
}

void BackgroundPainter::paintPanel(QPainter &painter)
{
    painter.setPen(QPen(QColor(62, 68, 80, 200), 1));
    painter.setBrush(QColor(27, 30, 37, 236));
    // Inset by half a pixel so the 1-pixel outline stays inside kPanel.
    painter.drawRoundedRect(kPanel.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}
