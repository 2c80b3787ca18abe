#include "ui/mypushbutton.h"

myPushButton::myPushButton(QWidget *parent) : QPushButton(parent) {}
