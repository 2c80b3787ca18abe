/*
 * Watches the registered stops through an event filter on each. Focus events move one shared ring
 * onto the stop that took focus from the keyboard and scroll that stop into view. Resizes keep the
 * ring covering the stop, and Enter or Return clicks a focused button. Adding a stop rebuilds the
 * whole Tab chain from the list.
 */
#include "ui/keyboardfocus.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QWidget>

namespace {

// A ring drawn over the focused stop. A child of the stop, so it moves, scrolls and is clipped
// with it and never takes a click.
class FocusRing : public QWidget
{
public:
    explicit FocusRing(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("keyboardFocusMark"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Light on the window's dark faces, with a dark edge for the light ones.
        painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
        // The half-pixel inset puts the 1-pixel dark edge on whole pixels; the 2-pixel white ring
        // sits inside it.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 4, 4);
    }
};

bool isKeyboardReason(Qt::FocusReason reason)
{
    // OtherFocusReason, the reason a plain setFocus() call uses, counts as keyboard.
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
}

} // namespace

KeyboardFocus::KeyboardFocus(QObject *parent) : QObject(parent) {}

void KeyboardFocus::addStop(QWidget *widget)
{
    m_stops.append(widget);
    widget->installEventFilter(this);
    applyTabOrder();
}

void KeyboardFocus::applyTabOrder()
{
    QWidget *previous = nullptr;
    // Destroyed stops are skipped, and only neighbours in the same window are chained: for A in
    // one window followed by B and C in another, only B to C is set.
    for (const QPointer<QWidget> &stop : qAsConst(m_stops)) {
        if (!stop)
            continue;
        if (previous && previous->window() == stop->window())
            QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}

QWidget *KeyboardFocus::markedWidget() const
{
    return m_mark && m_mark->isVisible() ? m_mark->parentWidget() : nullptr;
}

void KeyboardFocus::markWidget(QWidget *widget)
{
    if (!widget) {
        if (m_mark)
            m_mark->hide();
        return;
    }
    // One ring is reused: it moves under whichever stop gets it and is raised over that stop's
    // other children.
    if (!m_mark)
        m_mark = new FocusRing(widget);
    else if (m_mark->parentWidget() != widget)
        m_mark->setParent(widget);
    m_mark->setGeometry(widget->rect());
    m_mark->raise();
    m_mark->show();
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Other reasons, such as a window becoming active, keep the previous mode, so returning to
        // a window that was tabbed through shows the ring again.
        if (reason == Qt::MouseFocusReason)
            m_fromKeyboard = false;
        else if (isKeyboardReason(reason))
            m_fromKeyboard = true;
        markWidget(m_fromKeyboard ? widget : nullptr);
        // Only the nearest enclosing scroll area scrolls, with no margin around the stop.
        for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(up)) {
                area->ensureWidgetVisible(widget, 0, 0);
                break;
            }
        }
        break;
    }
    case QEvent::FocusOut:
        if (m_mark && m_mark->parentWidget() == widget)
            m_mark->hide();
        break;
    case QEvent::Resize:
        if (m_mark && m_mark->parentWidget() == widget)
            m_mark->setGeometry(widget->rect());
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QAbstractButton *>(widget);
        // Keypad Enter carries the keypad modifier, which is ignored here; auto-repeated presses
        // are not handled and pass on to the widget.
        if (button && !key->isAutoRepeat() &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (button->isEnabled())
                button->click();
            // The key is consumed even on a disabled button, so it goes no further.
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}
