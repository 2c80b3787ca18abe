#pragma once

#include <QImage>
#include <QList>

// The launcher's application icon for menus and docks: a dark rounded square with a blue DSP chip
// whose pins lead to a white sound wave. Drawn in a 256-unit design space and scaled, so that
// every hicolor size is drawn rather than shrunk from one bitmap; small sizes drop the fine pins.
class AppIconPainter
{
public:
    static QList<int> sizes(); // the hicolor sizes installed: 16 ... 256
    static QImage paint(int size);
};
