/*
 * Fits a label's or push button's text into the area it draws in. Each widget gets one hidden
 * FitState child that keeps the whole text and measures the size the style gives. It shrinks the
 * font a pixel at a time, down to the floor, through a size rule appended to the widget's own
 * sheet, and elides what still overflows. The free functions find that child by its object name
 * and otherwise fall back to the widget's own text and font.
 */
#include "ui/fittedtext.h"

#include <QAbstractButton>
#include <QDebug>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace {

// The object name that marks the one FitState a widget owns; FitState::of looks for it among
// direct children only.
const char kStateName[] = "quillomat_fittedtext";

// The rectangle the text is drawn in: a label's contents less its margin on every side, a button's
// contents area as its style computes it for this text, otherwise the plain contents rect.
QRect textArea(const QWidget *widget, const QString &text)
{
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        const int m = label->margin();
        return label->contentsRect().adjusted(m, m, -m, -m);
    }
    if (auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    return widget->contentsRect();
}

bool wordWraps(const QWidget *widget)
{
    auto *label = qobject_cast<const QLabel *>(widget);
    return label && label->wordWrap();
}

void showText(QWidget *widget, const QString &text)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        button->setText(text);
}

QString widgetText(const QWidget *widget)
{
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return QString();
}

// What the widget was last asked to show, and the size its style gives it. Lives as the
// widget's child, so it ends with the widget.
class FitState : public QObject
{
public:
    // Takes the widget's style sheet as it stands at creation; every later fit rebuilds the sheet
    // from this copy, so size rules never stack up.
    explicit FitState(QWidget *widget)
        : QObject(widget), m_widget(widget), m_ownSheet(widget->styleSheet())
    {
        setObjectName(QLatin1String(kStateName));
        widget->installEventFilter(this);
    }

    static FitState *of(const QWidget *widget)
    {
        return widget->findChild<FitState *>(QLatin1String(kStateName), Qt::FindDirectChildrenOnly);
    }

    void setText(const QString &text)
    {
        m_full = text;
        fit();
    }

    QString full() const { return m_full; }
    int styledPixelSize() const { return m_styled; }

    // Without the size this object set, so that the style's own shows.
    int natural()
    {
        if (m_sizedBySheet) {
            m_widget->setStyleSheet(m_ownSheet);
            m_sizedBySheet = false;
        }
        m_widget->ensurePolished();
        return QFontInfo(m_widget->font()).pixelSize();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Ignores the events this object's own sheet change causes: those during fit (m_applying),
        // and later ones whose font is still the one fit applied (m_applied).
        if (watched == m_widget && !m_applying &&
            (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) &&
            m_widget->font() != m_applied) {
            // The style gave the widget a new font (a new sheet, a new size): fit again from it,
            // once the style has finished.
            if (!m_refitQueued) {
                // Several style or font events before the queued call runs lead to a single fit.
                m_refitQueued = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_refitQueued = false;
                        fit();
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void fit()
    {
        m_applying = true;
        const int styled = natural();
        m_styled = styled;
        QFont font = m_widget->font();
        int size = styled;
        font.setPixelSize(size);
        // Steps down one pixel per try: a style size of 16 that first fits at 14 leaves size 14,
        // while a style size at or below the floor is not shrunk at all.
        while (size > FittedText::kFloorPixelSize && !FittedText::fits(m_widget, m_full, font))
            font.setPixelSize(--size);

        QString shown = m_full;
        // Only text that still overflows at the floor size, or at a style size already below it,
        // is cut.
        if (!FittedText::fits(m_widget, m_full, font)) {
            if (wordWraps(m_widget)) {
                // The longest beginning that fits with the mark, found by halving.
                int low = 0;
                int high = m_full.size();
                // The upward-rounded midpoint keeps the search moving. With 10 characters it tries
                // 5; if that fits it tries 8, and if 8 fails, high becomes 7 and it tries 6. Low
                // may end at 0, leaving only the mark.
                while (low < high) {
                    const int mid = (low + high + 1) / 2;
                    if (FittedText::fits(m_widget, m_full.left(mid).trimmed() + QChar(0x2026),
                                         font))
                        low = mid;
                    else
                        high = mid - 1;
                }
                shown = m_full.left(low).trimmed() + QChar(0x2026);
            } else {
                shown = FittedText::elided(m_full, font, textArea(m_widget, m_full).width());
            }
            qDebug() << "text elided to fit" << m_widget->objectName() << m_full;
        }
        const bool cut = shown != m_full;

        // When the style's own size fits, natural() has already restored the widget's own sheet,
        // so nothing is appended.
        if (size != styled) {
            // A rule of the widget's own: the style sheets' size rules override any font set
            // on the widget, and the widget's own sheet comes before every other.
            m_widget->setStyleSheet(m_ownSheet + QStringLiteral("*{font-size:%1px;}").arg(size));
            m_sizedBySheet = true;
        }
        m_applied = m_widget->font();
        // The name first: a label announces its new text only while it has no name of its own.
        m_widget->setAccessibleName(cut ? m_full : QString());
        // Only a tip this object set is cleared; a tip the owner set stays while the text is
        // whole.
        if (cut || m_tipIsOurs)
            m_widget->setToolTip(cut ? m_full : QString());
        m_tipIsOurs = cut;
        showText(m_widget, shown);
        m_applying = false;
    }

    QWidget *m_widget;
    const QString m_ownSheet;
    QString m_full;
    QFont m_applied;
    bool m_sizedBySheet = false;
    int m_styled = 0;
    bool m_applying = false;
    bool m_refitQueued = false;
    bool m_tipIsOurs = false;
};

} // namespace

namespace FittedText {

void setText(QWidget *widget, const QString &text)
{
    FitState *state = FitState::of(widget);
    if (!state)
        state = new FitState(widget);
    state->setText(text);
}

QString fullText(const QWidget *widget)
{
    if (FitState *state = FitState::of(widget))
        return state->full();
    return widgetText(widget);
}

// A wrapping label must fit in both width and height after wrapping at its alignment; any other
// widget needs one line's advance and height within the area.
bool fits(const QWidget *widget, const QString &text, const QFont &font)
{
    const QRect area = textArea(widget, text);
    const QFontMetrics metrics(font);
    if (wordWraps(widget)) {
        const auto *label = static_cast<const QLabel *>(widget);
        const QRect needed =
            metrics.boundingRect(area, int(label->alignment()) | Qt::TextWordWrap, text);
        return needed.width() <= area.width() && needed.height() <= area.height();
    }
    return metrics.horizontalAdvance(text) <= area.width() && metrics.height() <= area.height();
}

int naturalPixelSize(const QWidget *widget)
{
    if (FitState *state = FitState::of(widget))
        return state->styledPixelSize();
    return QFontInfo(widget->font()).pixelSize();
}

QString elided(const QString &text, const QFont &font, int width)
{
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

} // namespace FittedText
