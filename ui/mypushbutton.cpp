#include "ui/mypushbutton.h"

#include <QDebug>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

namespace {
constexpr int kTransparentStyleDelayMs = 200;

// A face that cannot be loaded stays empty and that state simply shows no image; the reason only
// goes to the debug output. An empty path means the owner wants no face for that state.
QPixmap loadFace(const QString &path)
{
    QPixmap face(path);
    if (face.isNull() && !path.isEmpty())
        qWarning() << "myPushButton: cannot load button image" << path;
    return face;
}

// The size an image file declares in its header, read without decoding the pixels; invalid when
// the format cannot tell or the file is not there.
QSize declaredSize(const QString &path)
{
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    return reader.size();
}
} // namespace

myPushButton::myPushButton(QWidget *parent) : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFlat(true);

    // Every button holds its own faces; a near-zero cache keeps images loaded from the same path
    // from piling up in the shared pixmap cache as tiles come and go.
    QPixmapCache::setCacheLimit(1);

    // Until the owner has had the chance to ask for the default-button frame, the button is
    // drawn with whatever style sheet it inherits; after that it loses its own background.
    QTimer::singleShot(kTransparentStyleDelayMs, this, &myPushButton::applyDelayedTransparentStyle);
}

void myPushButton::applyDelayedTransparentStyle()
{
    if (!defaultFrame)
        setStyleSheet(QStringLiteral("QPushButton{background:transparent;}"));
}

void myPushButton::setStatePixmaps(const QString &normal, const QString &hover,
                                   const QString &selectedFace, const QString &selectedHover)
{
    normalPixmap = QPixmap();
    hoverPixmap = QPixmap();
    selectedPixmap = QPixmap();
    selectedHoverPixmap = QPixmap();
    normalSource = normal;
    hoverSource = hover;
    selectedSource = selectedFace;
    selectedHoverSource = selectedHover;
    pendingFaces = NormalFace | HoverFace | SelectedFace | SelectedHoverFace;

    // The header gives the size; a file it says nothing about is decoded now, so that a face
    // that cannot be loaded still leaves an empty button.
    QSize faceSize = declaredSize(normal);
    if (!faceSize.isValid())
        faceSize = face(NormalFace).size();
    fixSize(faceSize);
}

void myPushButton::fixSize(const QSize &size)
{
    resize(size);
    setMinimumSize(size);
    setMaximumSize(size);
}

const QPixmap &myPushButton::face(Face which)
{
    QPixmap *pixmap = nullptr;
    switch (which) {
    case NormalFace:
        pixmap = &normalPixmap;
        break;
    case HoverFace:
        pixmap = &hoverPixmap;
        break;
    case SelectedFace:
        pixmap = &selectedPixmap;
        break;
    case SelectedHoverFace:
        pixmap = &selectedHoverPixmap;
        break;
    }
    if (!(pendingFaces & which))
        return *pixmap;
    pendingFaces &= quint8(~which);

    // Faces from the same file share one decoded image.
    switch (which) {
    case NormalFace:
        normalPixmap = loadFace(normalSource);
        // A header that promised a size over pixels that do not decode: the button is as empty
        // as when the file cannot be read at all.
        if (normalPixmap.isNull() && size() != QSize(0, 0))
            fixSize(QSize(0, 0));
        break;
    case HoverFace:
        hoverPixmap = hoverSource == normalSource ? face(NormalFace) : loadFace(hoverSource);
        break;
    case SelectedFace:
        if (selectedSource == normalSource)
            selectedPixmap = face(NormalFace);
        else if (selectedSource == hoverSource)
            selectedPixmap = face(HoverFace);
        else
            selectedPixmap = loadFace(selectedSource);
        break;
    case SelectedHoverFace:
        if (selectedHoverSource.isEmpty()) {
            selectedHoverPixmap = face(SelectedFace);
        } else {
            const QPixmap loaded = loadFace(selectedHoverSource);
            selectedHoverPixmap =
                loaded.isNull() ? loaded
                                : loaded.scaled(face(NormalFace).size(), Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation);
        }
        break;
    }
    return *pixmap;
}

void myPushButton::setStateTextColors(const QColor &normal, const QColor &hover,
                                      const QColor &selectedColor, const QColor &selectedHover)
{
    normalTextColor = normal;
    hoverTextColor = hover;
    selectedTextColor = selectedColor;
    selectedHoverTextColor = selectedHover.isValid() ? selectedHover : hover;
}

void myPushButton::setTexts(const QString &text, const QString &selectedText)
{
    caption = text;
    selectedCaption = selectedText.isEmpty() ? text : selectedText;
}

void myPushButton::setSubText(const QString &text)
{
    subCaption = text;
}

void myPushButton::setFontPixelSize(int pixelSize)
{
    fontPixelSize = pixelSize;
}

void myPushButton::setTextLeftAligned()
{
    textLeftAligned = true;
}

void myPushButton::setTextLeft(int left)
{
    textLeft = left;
}

void myPushButton::setTextTop(int top)
{
    textTop = top;
}

void myPushButton::setTextRightInset(int inset)
{
    textRightInset = inset;
}

void myPushButton::setTextHeight(int height)
{
    textHeight = height;
}

void myPushButton::setSelected(bool on, bool notify)
{
    if (on != selected) {
        selected = on;
        update();
    }
    if (isCheckable())
        setChecked(on);
    if (notify)
        emit mouseEntered();
}

bool myPushButton::isSelected() const
{
    return selected;
}

void myPushButton::setPlain(bool on)
{
    plain = on;
    if (on) {
        setCursor(Qt::ArrowCursor);
        setEnabled(false);
        setStyleSheet(QStringLiteral("background:transparent;border:none;"));
    } else {
        setCursor(Qt::PointingHandCursor);
        setEnabled(true);
    }
    update();
}

bool myPushButton::isPlain() const
{
    return plain;
}

void myPushButton::setDefaultFrame(bool on)
{
    defaultFrame = on;
}

void myPushButton::setQuietWhenDisabled(bool on)
{
    quietWhenDisabled = on;
}

void myPushButton::mousePressEvent(QMouseEvent *event)
{
    QPushButton::mousePressEvent(event);
}

void myPushButton::mouseReleaseEvent(QMouseEvent *event)
{
    QPushButton::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        emit rightButtonClicked(event->screenPos().toPoint());
}

void myPushButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    QPushButton::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

void myPushButton::enterEvent(QEvent *event)
{
    QPushButton::enterEvent(event);
    if (isEnabled()) {
        hovered = true;
        update();
    }
    if (isEnabled() || !quietWhenDisabled)
        emit mouseEntered();
}

void myPushButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    hovered = false;
    update();
    emit mouseLeaved();
}

void myPushButton::computeTextRect()
{
    int bottom;
    if (!subCaption.isEmpty())
        bottom = textHeight != 0 ? textHeight / 2 : height() / 2;
    else
        bottom = textHeight != 0 ? textHeight : height();
    textRect = QRect(QPoint(textLeft, 2 * textTop),
                     QPoint(textLeft + width() - 1 - textRightInset, bottom));
}

void myPushButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (plain)
        return;

    computeTextRect();
    QPainter painter(this);

    if (face(NormalFace).isNull()) {
        // Without a face there is nothing to draw over: show the caption area as plain window.
        painter.fillRect(textRect, palette().brush(QPalette::Window));
        return;
    }

    if (defaultFrame) {
        QStyleOptionButton option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameDefaultButton, &option, &painter, this);
    }

    pixmapPos =
        QPoint((width() - normalPixmap.width()) >> 1, (height() - normalPixmap.height()) >> 1);

    QFont font;
    font.setPixelSize(fontPixelSize);
    painter.setFont(font);

    if (caption.isEmpty()) {
        caption = text();
        selectedCaption = text();
    }

    if (!isEnabled())
        painter.setOpacity(0.5);

    Face state = NormalFace;
    QColor color = normalTextColor;
    const QString *shown = &caption;
    if (selected && hovered) {
        state = SelectedHoverFace;
        color = selectedHoverTextColor;
        shown = &selectedCaption;
    } else if (selected) {
        state = SelectedFace;
        color = selectedTextColor;
        shown = &selectedCaption;
    } else if (hovered) {
        state = HoverFace;
        color = hoverTextColor;
    }

    painter.drawPixmap(pixmapPos, face(state));
    painter.setPen(color);
    if (!shown->isEmpty()) {
        const int alignment =
            textLeftAligned ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
        painter.drawText(textRect, alignment, *shown);
    }
}
