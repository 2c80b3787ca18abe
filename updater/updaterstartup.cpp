#include "updater/updaterstartup.h"

#include "common/supportlog.h"
#include "online/tlstrust.h"
#include "platform/instancelock.h"
#include "platform/supportlogfolder.h"
#include "updater/mainwindow.h"
#include "updater/updaterlanguage.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QTimer>

int runUpdater(int argc, char *argv[])
{
    // A file of its own beside the launcher's: both may write at the same moment.
    SupportLog::install(platform::supportLogFolder(), QStringLiteral("updater"));
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);

    const int language = UpdaterLanguage::codeForLocale(QLocale::system());
    UpdaterLanguage::install(language);

    // Its own name, apart from the launcher's: the launcher may still be running when the
    // updater starts.
    platform::InstanceLock guard(QStringLiteral("RZ_Upgrade"));
    switch (guard.tryAcquire()) {
    case platform::InstanceLock::Outcome::Acquired:
        break;
    case platform::InstanceLock::Outcome::HeldElsewhere:
        qDebug() << "another updater of this user is running" << guard.errorString();
        QMessageBox::information(nullptr, UpdaterLanguage::refusalTitle(language),
                                 UpdaterLanguage::refusalText(language), QMessageBox::Ok);
        return 0;
    case platform::InstanceLock::Outcome::Unavailable:
        // A lock that cannot even be tried must not stand between the user and the update.
        qWarning() << "single-instance lock unavailable, starting without it:"
                   << guard.errorString();
        break;
    }

    TlsTrust::preloadSystemRoots();
    MainWindow window;
    window.show();
    window.setArguments(QCoreApplication::arguments());
    QTimer::singleShot(MainWindow::startDelayMs, &window, &MainWindow::startDownload);
    return app.exec();
}
