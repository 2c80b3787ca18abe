/*
 * Opens one main window holding a single label and runs the event loop until it closes.
 */
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    // Set before the QApplication is constructed, as Qt requires for this attribute.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("minimal")));
    window.resize(1260, 764);
    window.show();
    return app.exec();
}
