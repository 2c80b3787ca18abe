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
#include "ui/pixmapprewarm.h"
#include "ui/setlanguage.h"
#include "unpack/interruptedinstall.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QPixmapCache>
#include <QTimer>

#include <functional>
#include <utility>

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

// Runs `then` once, from the event loop, after the watched widget's first paint has been handled.
class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QWidget *widget, std::function<void()> then)
        : QObject(widget), m_then(std::move(then))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_then) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, std::exchange(m_then, nullptr));
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

// The style engine builds the window's look once for each state it is asked about, and each time
// loads the background image of the window's style sheet, through the pixmap cache. The buttons
// keep that cache at 1 KB, where a 1260 x 764 image never stays, so every build decodes it anew.
// Until the window has painted, the cache may hold that image (shared with the style engine's own
// copy, so it costs no memory of its own); then the buttons' limit is back.
constexpr int kFirstPaintPixmapCacheKb = 8 * 1024;

// Reading the system's trusted roots takes a pool thread a few hundred milliseconds, which on a
// small machine is taken from building the first window. The catalogue request waits for them in
// any case; they are read once the window is on screen, or after a while if it never paints.
constexpr int kRootsAtLatestMs = 2000;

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

    // The background is decoded on a pool thread while the window is built, so that the window's
    // first polish finds it ready instead of decoding it right before the first paint.
    PixmapPrewarm background(MainWindow::backgroundImage());

    // An install killed half-way (a self-update of this folder, a model application in the
    // store) is finished or undone before anything reads these folders.
    InterruptedInstall::tidy(QCoreApplication::applicationDirPath());
    InterruptedInstall::tidy(StoreFolders().storePath());

    TlsTrust::holdSystemRoots();
    MainWindow window;
    const int buttonCacheLimit = QPixmapCache::cacheLimit();
    QPixmapCache::setCacheLimit(kFirstPaintPixmapCacheKb);
    background.install();
    const auto windowPainted = [buttonCacheLimit] {
        QPixmapCache::setCacheLimit(buttonCacheLimit);
        TlsTrust::preloadSystemRoots();
    };
    new AfterFirstPaint(&window, windowPainted);
    QTimer::singleShot(kRootsAtLatestMs, &window, windowPainted);
    window.show();
    return app.exec();
}
