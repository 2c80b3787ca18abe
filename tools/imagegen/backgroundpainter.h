#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>

class QPainter;
class SeededRandom;

// The main window's backdrop: a dark circuit board with a glowing blue processor in the middle,
// a slightly lighter rounded panel above the chip (behind the window's no-device panel) and a
// dark lower band (behind the models strip).
class BackgroundPainter
{
public:
    static QImage paint();

private:
    static void paintBoard(QPainter &painter);
    static void paintBackgroundTraces(QPainter &painter, SeededRandom &random);
    static void paintChipTraces(QPainter &painter, SeededRandom &random);
    static void paintTrace(QPainter &painter, const QPolygonF &path, qreal brightness);
    static void paintPad(QPainter &painter, const QPointF &centre, qreal radius, qreal brightness);
    static void paintGlow(QPainter &painter);
    static void paintChip(QPainter &painter);
    static void paintPanel(QPainter &painter);
    static void paintLowerBand(QPainter &painter);
    static void paintVignette(QPainter &painter);
};
