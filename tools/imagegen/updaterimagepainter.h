#pragma once

#include <QImage>

class QPainter;

// The self-updater's images: a 600 × 400 dark backdrop with a soft blue glow where the round
// progress indicator sits, the indicator's empty ring and its filled ring (the same ring, lit),
// and a 96 × 96 logo (a rounded tile with a circular arrow around a speaker cone).
class UpdaterImagePainter
{
public:
    static QImage background();
    static QImage progressBack();
    static QImage progressFront();
    static QImage logo();

private:
    static QImage ring(const QColor &inner, const QColor &outer, const QColor &glow);
};
