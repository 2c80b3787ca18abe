// quillomat-demoapp: a stand-in for a model's tuning application, packed into the demo packages
// as "<macName>.exe". It records how the launcher started it, shows a small window when there is
// a display, and after a delay tells the launcher it is closing (or that it does not support the
// unit) through the application-message client, then ends.
//
// Settings, from the environment it inherits from the launcher:
//   QUILLOMAT_DEMOAPP_RECORD    file the start record is appended to (one JSON object a line);
//                               default: demoapp-launches.jsonl beside the program
//   QUILLOMAT_DEMOAPP_DELAY_MS  wait before the message (default 3000)
//   QUILLOMAT_DEMOAPP_COMMAND   "close" (default), "not_support_model", any other text to send
//                               as the command, or "none" to end without a message
//   QUILLOMAT_DEMOAPP_TOKEN     token to send instead of the one received
//   QUILLOMAT_DEMOAPP_LINGER_MS time to keep running after the message (default 0)
#include "platform/appmessageclient.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

int setting(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariable(name).toInt(&ok);
    return ok && value >= 0 ? value : fallback;
}

void appendRecord(QJsonObject record)
{
    QString path = qEnvironmentVariable("QUILLOMAT_DEMOAPP_RECORD");
    if (path.isEmpty())
        path = QDir(QCoreApplication::applicationDirPath())
                   .filePath(QStringLiteral("demoapp-launches.jsonl"));
    record.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    record.insert(QStringLiteral("time"),
                  QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) ||
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n') < 0)
        std::fprintf(stderr, "demoapp: cannot record to %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
}

bool hasDisplay()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char *argv[])
{
    // Without any display the demo still does its job, windowless.
    std::unique_ptr<QCoreApplication> app(hasDisplay() ? new QApplication(argc, argv)
                                                       : new QCoreApplication(argc, argv));
    const QStringList arguments = app->arguments().mid(1);
    const QString program = QCoreApplication::applicationFilePath();
    appendRecord({{QStringLiteral("event"), QStringLiteral("started")},
                  {QStringLiteral("program"), program},
                  {QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
                  {QStringLiteral("cwd"), QDir::currentPath()}});
    if (arguments.size() < 3) {
        std::fprintf(stderr, "Usage: %s LAUNCHER_TITLE autolink|demo TOKEN\n",
                     qPrintable(QFileInfo(program).fileName()));
        return 2;
    }

    const int delayMs = setting("QUILLOMAT_DEMOAPP_DELAY_MS", 3000);
    const int lingerMs = setting("QUILLOMAT_DEMOAPP_LINGER_MS", 0);
    QString command = qEnvironmentVariable("QUILLOMAT_DEMOAPP_COMMAND", QStringLiteral("close"));
    QString token = qEnvironmentVariable("QUILLOMAT_DEMOAPP_TOKEN", arguments.at(2));

    std::unique_ptr<QLabel> window;
    if (qobject_cast<QApplication *>(app.get())) {
        const QString model = QFileInfo(program).completeBaseName();
        window.reset(new QLabel);
        window->setWindowTitle(model);
        window->setAlignment(Qt::AlignCenter);
        window->setMinimumSize(520, 220);
        window->setStyleSheet(QStringLiteral("QLabel{background:#1e2a38;color:#e8eef5;"
                                             "font-size:18px;}"));
        window->setText(QStringLiteral("%1 demo application\n\nstarted in %2 mode\n\n"
                                       "sending \"%3\" to the launcher in %4 s")
                            .arg(model, arguments.at(1), command)
                            .arg(delayMs / 1000.0, 0, 'f', 1));
        window->show();
    }

    int exitCode = 0;
    QTimer::singleShot(delayMs, app.get(), [&] {
        if (command == QLatin1String("none")) {
            appendRecord({{QStringLiteral("event"), QStringLiteral("ended silently")}});
        } else {
            const QString message = token + QStringLiteral("__MR__") + command;
            std::string error;
            const bool sent = appmessage::sendToLauncher(arguments.at(0).toStdString(),
                                                         message.toStdString(), &error);
            QJsonObject record{{QStringLiteral("event"), QStringLiteral("message")},
                               {QStringLiteral("text"), message},
                               {QStringLiteral("sent"), sent}};
            if (!sent) {
                record.insert(QStringLiteral("error"), QString::fromStdString(error));
                std::fprintf(stderr, "demoapp: %s\n", error.c_str());
                exitCode = 1;
            }
            appendRecord(record);
        }
        QTimer::singleShot(lingerMs, app.get(), &QCoreApplication::quit);
    });
    app->exec();
    return exitCode;
}
