#pragma once

#include <QFont>
#include <QString>

class QWidget;

// Shows a text in a label or push button so that it is never cut: at the size the style sheet
// gives when it fits, otherwise drawn smaller down to a readable floor, and below that elided
// with "…", the whole text then going to the tool tip and to screen readers. The widget keeps
// its geometry and style sheet; a later style change (a new style sheet, a new size from it)
// fits the text again.
namespace FittedText {

// The smallest pixel size a text is drawn in; the application style sheet's own base size.
constexpr int kFloorPixelSize = 12;

// Sets `text` on `widget` (a QLabel or a QAbstractButton) and fits it.
void setText(QWidget *widget, const QString &text);

// The whole text last given to setText, also while the widget shows it elided; the widget's
// own text for a widget never given one.
QString fullText(const QWidget *widget);

// Whether `text` in `font` fits the area `widget` draws its text in (word wrap included).
bool fits(const QWidget *widget, const QString &text, const QFont &font);

// The pixel size the widget's style gives its text, before any fitting.
int naturalPixelSize(const QWidget *widget);

// `text` cut at the right with "…" so that it takes at most `width` pixels in `font`; the text
// itself when it fits.
QString elided(const QString &text, const QFont &font, int width);

} // namespace FittedText
