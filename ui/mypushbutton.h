#pragma once

#include <QPushButton>

// Placeholder: the image-drawn push button is being built in its own change.
class myPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit myPushButton(QWidget *parent = nullptr);
};
