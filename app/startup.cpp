#include "app/startup.h"

#include "app/mainwindow.h"

#include <QApplication>

int runLauncher(int argc, char *argv[])
{
    QApplication app(argc, argv);
    MainWindow w;
    w.show();
    return app.exec();
}
