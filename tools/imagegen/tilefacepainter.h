#pragma once

#include <QImage>

// The built-in faces of a model tile: a flat slate card with transparent rounded corners, and
// the same card with a thin white rim for the pointer-over look.
class TileFacePainter
{
public:
    static QImage normalFace();
    static QImage focusFace();

private:
    static QImage card();
};
