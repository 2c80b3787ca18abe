#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Keyboard use of a window's own controls: the stops come in the Tab order they were added in,
// the stop that took focus from the keyboard carries a visible mark (the application style sheet
// takes the toolkit's focus frame away), Enter and Return press a focused button as Space does,
// and a stop inside a scroll area is scrolled into view when it takes focus.
class KeyboardFocus : public QObject
{
    Q_OBJECT
public:
    explicit KeyboardFocus(QObject *parent = nullptr);

    // Appends `widget` to the Tab order after the last stop added.
    void addStop(QWidget *widget);

    // The stop that shows the mark now; null while none does.
    QWidget *markedWidget() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void markWidget(QWidget *widget);
    void applyTabOrder();

    QList<QPointer<QWidget>> m_stops;
    QPointer<QWidget> m_mark;
    bool m_fromKeyboard = false;
};
