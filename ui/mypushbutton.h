#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QVariant>

// A push button drawn from four state images (normal, hover, selected, selected and hovered)
// with an optional caption over the image in a colour per state. Used for model tiles and the
// title-bar buttons.
class myPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit myPushButton(QWidget *parent = nullptr);

    // Loads the four faces; the button takes exactly the normal face's size.
    void setStatePixmaps(const QString &normal, const QString &hover, const QString &selectedFace,
                         const QString &selectedHover);
    void setStateTextColors(const QColor &normal, const QColor &hover, const QColor &selectedColor,
                            const QColor &selectedHover);
    void setTexts(const QString &text, const QString &selectedText);
    void setSubText(const QString &text);
    void setFontPixelSize(int pixelSize);
    void setTextLeftAligned();
    void setTextLeft(int left);
    void setTextTop(int top);
    void setTextRightInset(int inset);
    void setTextHeight(int height);

    void setSelected(bool on, bool notify);
    bool isSelected() const;
    void setPlain(bool on);
    bool isPlain() const;
    void setDefaultFrame(bool on);
    void setQuietWhenDisabled(bool on);

signals:
    void mouseEntered();
    void mouseLeaved();
    void rightButtonClicked(const QPoint &globalPos);
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // One bit per state image still waiting to be decoded.
    enum Face : quint8 {
        NormalFace = 1,
        HoverFace = 2,
        SelectedFace = 4,
        SelectedHoverFace = 8,
    };

    void applyDelayedTransparentStyle();
    void computeTextRect();
    void fixSize(const QSize &size);
    const QPixmap &face(Face which);

    bool hovered = false;
    bool selected = false;
    bool defaultFrame = false;

public:
    // Free for the owner: a model tile keeps its position in the model list here.
    QVariant itemData = 0;

private:
    QString caption;
    QString selectedCaption;
    QString subCaption; // never drawn; a non-empty value only halves the caption area
    QPixmap normalPixmap;
    QPixmap hoverPixmap;
    QPixmap selectedPixmap;
    QPixmap selectedHoverPixmap;
    // Where the images above come from until they are first drawn: a strip shows a few of its
    // tiles at a time and most are never hovered, so decoding every face up front is wasted.
    QString normalSource;
    QString hoverSource;
    QString selectedSource;
    QString selectedHoverSource; // empty: the selected image serves
    quint8 pendingFaces = 0;
    QColor normalTextColor{QStringLiteral("#fff")};
    QColor hoverTextColor{QStringLiteral("#F00")};
    QColor selectedTextColor{QStringLiteral("#FFF")};
    QColor selectedHoverTextColor;
    QRect textRect;   // recomputed at every paint
    QPoint pixmapPos; // recomputed at every paint
    bool plain = false;
    bool textLeftAligned = false;
    int textTop = 0; // the caption area starts at twice this value
    int textLeft = 0;
    int textRightInset = 0;
    int textHeight = 0; // 0: the widget's height
    int fontPixelSize = 12;
    bool quietWhenDisabled = false;
};
