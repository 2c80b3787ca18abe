#include "app/mainwindow.h"

// Outside Windows the device changes and the application messages arrive through their own
// channels (handleDeviceArrival and friends); no native message needs handling here.
bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    return QMainWindow::nativeEvent(eventType, message, result);
}
