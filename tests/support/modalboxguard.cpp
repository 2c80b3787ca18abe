/*
 * Watches every Show event in the application for top-level QDialog windows, so each box is
 * settled before its modal loop can block a test. A message box is matched against the rules in
 * the order answer() added them; a matching box has its button clicked on the next event-loop
 * pass, while every other dialog is recorded as unexpected, fails the running test (or only warns
 * outside one) and is rejected.
 */
#include "tests/support/modalboxguard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QtTest>

ModalBoxGuard::ModalBoxGuard(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

ModalBoxGuard::~ModalBoxGuard()
{
    qApp->removeEventFilter(this);
}

void ModalBoxGuard::answer(const QString &piece, QMessageBox::StandardButton button)
{
    m_rules.append({piece, button});
}

bool ModalBoxGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto *dialog = qobject_cast<QDialog *>(watched);
    if (!dialog || !dialog->isWindow())
        return false;
    auto *box = qobject_cast<QMessageBox *>(dialog);
    const QString what = box ? box->windowTitle() + QStringLiteral(": ") + box->text()
                             : dialog->windowTitle() + QStringLiteral(": ") +
                                   QString::fromLatin1(dialog->metaObject()->className());

    QAbstractButton *choice = nullptr;
    if (box) {
        for (const auto &rule : qAsConst(m_rules)) {
            if (box->windowTitle().contains(rule.first) || box->text().contains(rule.first)) {
                // The first fitting rule decides even when the box lacks that button; button()
                // then returns null and the box is treated as unexpected.
                choice = box->button(rule.second);
                break;
            }
        }
    }
    QPointer<QDialog> guard(dialog);
    if (choice) {
        m_answered << what;
        QPointer<QAbstractButton> button(choice);
        // Clicked, not done(): the static QMessageBox functions read the clicked button.
        QTimer::singleShot(0, dialog, [button] {
            if (button)
                button->click();
        });
        return false;
    }

    m_unexpected << what;
    const QByteArray message = "a box nobody expected opened: " + what.toUtf8();
    if (QTest::currentTestFunction())
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    else
        qWarning("%s", message.constData());
    QTimer::singleShot(0, dialog, [guard] {
        if (guard)
            guard->reject();
    });
    return false;
}
