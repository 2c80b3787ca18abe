/*
 * Draws a round gauge: the back image in the largest centred square, the front image clipped to a
 * clockwise wedge for value / maximum, and the value as a percentage on top.
 */
#include "updater/roundprogressbar.h"

#include <QPainter>
#include <QPainterPath>

RoundProgressBar::RoundProgressBar(QWidget *parent)
    : QWidget(parent), m_back(QStringLiteral(":/images/progress_back")),
      m_front(QStringLiteral(":/images/progress_front"))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void RoundProgressBar::setMaximum(int maximum)
{
    // At least 1, so the span division in paintEvent never divides by zero.
    m_maximum = qMax(1, maximum);
    update();
}

void RoundProgressBar::setValue(int value)
{
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void RoundProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const int side = qMin(width(), height());
    // For a 300×200 widget, side is 200 and the square starts at x 50, y 0.
    const QRect square((width() - side) / 2, (height() - side) / 2, side, side);

    painter.drawPixmap(square, m_back);

    // Value 25 of 100 gives 90 degrees, a quarter from twelve to three; values outside 0..maximum
    // are clamped for the wedge, but the text shows the raw value.
    const qreal span = qBound(0, m_value, m_maximum) * 360.0 / m_maximum;
    if (span > 0) {
        QPainterPath wedge;
        wedge.moveTo(QRectF(square).center());
        // Qt counts angles anticlockwise from three o'clock: start at twelve, go clockwise.
        wedge.arcTo(QRectF(square), 90.0, -span);
        wedge.closeSubpath();
        painter.save();
        painter.setClipPath(wedge);
        painter.drawPixmap(square, m_front);
        painter.restore();
    }

    QFont font(QStringLiteral("Microsoft YaHei"), 40);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(square, Qt::AlignCenter, QString::number(m_value) + QLatin1Char('%'));
}
