#include "app/startup.h"

#include "app/mainwindow.h"
#include "app/singleinstanceguard.h"
#include "app/storefolders.h"
#include "common/appglobals.h"
#include "common/supportlog.h"
#include "online/tlstrust.h"
#include "platform/debugger.h"
#include "platform/supportlogfolder.h"
#include "ui/languagecode.h"
#include "ui/setlanguage.h"
#include "unpack/interruptedinstall.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QLocale>
#include <QMessageBox>

namespace {

void applyApplicationStyleSheet(QApplication &app)
{
    QFile sheet(QStringLiteral(":/Images/MainStyle.qss"));
    if (!sheet.open(QIODevice::ReadOnly)) {
        qDebug() << "application style sheet not found, default look";
        return;
    }
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void chooseLanguage()
{
    if (AppGlobals::currentLanguage() == AppGlobals::LanguageUnset)
        AppGlobals::setCurrentLanguage(languageCodeForLocale(QLocale::system()));
    const int code = AppGlobals::currentLanguage();
    // The interface texts are written in Chinese: only other languages need a catalogue.
    if (code != AppGlobals::LanguageChinese)
        SetLanguage::instance()->changeLanguage(code);
}

} // namespace

int runLauncher(int argc, char *argv[])
{
    // First, so that even a refused start leaves its reason where support can find it.
    SupportLog::install(platform::supportLogFolder(), QStringLiteral("quillomat"));
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);

    if (platform::isDebuggerAttached()) {
        qWarning() << "debugger attached, not starting";
        return 0;
    }

    applyApplicationStyleSheet(app);
    chooseLanguage();

    SingleInstanceGuard guard;
    if (!guard.claim()) {
        const int code = AppGlobals::currentLanguage();
        QMessageBox::information(nullptr, SingleInstanceGuard::refusalTitle(code),
                                 SingleInstanceGuard::refusalText(code), QMessageBox::Ok);
        return 0;
    }

    // An install killed half-way (a self-update of this folder, a model application in the
    // store) is finished or undone before anything reads these folders.
    InterruptedInstall::tidy(QCoreApplication::applicationDirPath());
    InterruptedInstall::tidy(StoreFolders().storePath());

    TlsTrust::preloadSystemRoots();
    MainWindow window;
    window.show();
    return app.exec();
}
