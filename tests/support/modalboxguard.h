#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

// Answers the modal boxes that a window under test opens, by rule, so that a test never waits on
// a box that nobody answers (a modal box runs its own event loop until someone clicks). A box
// that no rule covers fails the running test at once, with its title and text, and is closed
// as Escape would close it (a question then reads as No).
class ModalBoxGuard : public QObject
{
public:
    explicit ModalBoxGuard(QObject *parent = nullptr);
    ~ModalBoxGuard() override;

    // A message box whose title or text contains `piece` is answered with `button`; the first
    // rule that fits wins.
    void answer(const QString &piece, QMessageBox::StandardButton button);
    void clearRules() { m_rules.clear(); }

    // "<title>: <text>" of every box that was answered by a rule, and of every box that none
    // covered, in order.
    QStringList answered() const { return m_answered; }
    QStringList unexpected() const { return m_unexpected; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPair<QString, QMessageBox::StandardButton>> m_rules;
    QStringList m_answered;
    QStringList m_unexpected;
};
