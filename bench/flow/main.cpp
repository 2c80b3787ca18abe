// Launcher-flow benchmark, run by hand (bench/flow/run.sh):
//  - a unit's arrival (the plug event) to the identified state shown by the real main window,
//    against simulated units, over many plug cycles;
//  - building the models strip of 100 tiles whose covers are already in the image folder.
#include "app/applicationlauncher.h"
#include "app/cataloguecache.h"
#include "app/coverimages.h"
#include "app/launchercontroller.h"
#include "app/mainwindow.h"
#include "app/modelspanel.h"
#include "app/storefolders.h"
#include "common/launcherstate.h"
#include "device/datacommunication.h"
#include "device/hidusbtool.h"
#include "tools/unitsim/preloadrelauncher.h"
#include "tools/unitsim/unitsimulator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

void report(const char *what, QVector<double> ms, double target)
{
    std::sort(ms.begin(), ms.end());
    const double median = ms.at(ms.size() / 2);
    const double p90 = ms.at(std::min<int>(ms.size() - 1, int(ms.size() * 0.9)));
    std::printf(
        "%-40s runs %3d  median %8.3f ms  p90 %8.3f ms  max %8.3f ms  (target <= %.0f ms)\n", what,
        int(ms.size()), median, p90, ms.last(), target);
}

// The main window is built with a catalogue already answered, so only the arrival is timed.
QVector<double> arrivalToIdentified(int runs)
{
    UnitSimulator units;
    SimUnitConfig config;
    config.versionText = "DSP408V1.00";
    const int unit = units.addUnit(config, false);

    MainWindow window;
    window.show();
    auto *controller = window.findChild<LauncherController *>();
    QSignalSpy states(controller, &LauncherController::stateRequested);
    // No service here: once the window's catalogue exchange has failed, the list is set directly.
    QTest::qWait(1500);
    ModelList::Record record;
    record.macName = QStringLiteral("DSP-408");
    record.mcuVersion = QStringLiteral("DSP408V1");
    ModelList::Replace({record});

    QVector<double> ms;
    auto *status = window.findChild<QLabel *>(QStringLiteral("label_check_nodevice"));
    for (int i = 0; i < runs; ++i) {
        status->setText(QString());
        states.clear();
        QElapsedTimer clock;
        clock.start();
        units.plug(unit);
        while (status->text() != QStringLiteral("检测成功") && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        ms << clock.nsecsElapsed() / 1e6;
        units.unplug(unit);
        QTest::qWait(50);
        while (DataCommunication::LiveWorkerCount() > 0)
            QTest::qWait(1);
    }
    return ms;
}

// With the model's application installed: the arrival to the started program, less the two fixed
// 300 ms steps (identified -> open, open -> start).
QVector<double> arrivalToProgramStart(int runs, const QString &program)
{
    UnitSimulator units;
    SimUnitConfig config;
    config.versionText = "DSP408V1.00";
    const int unit = units.addUnit(config, false);

    MainWindow window;
    window.show();
    auto *launcher = window.findChild<ApplicationLauncher *>();
    const QString installed = StoreFolders().programPath(QStringLiteral("DSP-408"));
    QFile::remove(installed);
    QFile::copy(program, installed);
    // After the window's own (failed) catalogue exchange, which may bring a cached list.
    QTest::qWait(1500);
    ModelList::Record record;
    record.macName = QStringLiteral("DSP-408");
    record.mcuVersion = QStringLiteral("DSP408V1");
    ModelList::Replace({record});

    QVector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QSignalSpy launched(launcher, &ApplicationLauncher::launched);
        QElapsedTimer clock;
        clock.start();
        units.plug(unit);
        while (launched.isEmpty() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        ms << clock.nsecsElapsed() / 1e6 - 600.0;
        // Ready for the next round: the program has ended, the window is back.
        QTest::qWait(300);
        units.unplug(unit);
        window.show();
        QTest::qWait(100);
        while (DataCommunication::LiveWorkerCount() > 0)
            QTest::qWait(1);
    }
    return ms;
}

QVector<double> buildHundredTiles(int runs)
{
    QTemporaryDir images;
    QJsonArray catalogue;
    QImage cover(318, 106, QImage::Format_RGB32);
    for (int i = 0; i < 100; ++i) {
        cover.fill(QColor::fromHsv(i * 3, 200, 200));
        const QString normal = QStringLiteral("m%1.png").arg(i);
        const QString hover = QStringLiteral("m%1_focus.png").arg(i);
        cover.save(images.filePath(normal));
        cover.save(images.filePath(hover));
        catalogue.append(QJsonObject{
            {QStringLiteral("macName"), QStringLiteral("Model %1").arg(i)},
            {QStringLiteral("mcuVersion"), QStringLiteral("M%1").arg(i)},
            {QStringLiteral("pcCoverUrl"), QJsonArray{QStringLiteral("https://h/c/") + normal,
                                                      QStringLiteral("https://h/c/") + hover}}});
    }
    QVector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QWidget window;
        auto *area = new QScrollArea(&window);
        auto *contents = new QWidget;
        auto *noData = new QLabel(contents);
        area->setWidget(contents);
        ModelsPanel panel(area, contents, noData, &window,
                          CoverImages(images.path() + QLatin1Char('/'),
                                      [](const QString &, const QString &) { return -1; }));
        const CatalogueCache::Choice choice = CatalogueCache::choose(catalogue, true);
        QElapsedTimer clock;
        clock.start();
        panel.build(choice);
        ms << clock.nsecsElapsed() / 1e6;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (!PreloadRelauncher::ensurePreloaded(argc, argv))
        return 1;
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 50;
    report("unit arrival -> state 2 shown", arrivalToIdentified(runs), 50);
    report("100 tiles, covers cached", buildHundredTiles(std::max(3, runs / 5)), 200);
    if (argc > 2)
        report("arrival -> program started, less 600 ms",
               arrivalToProgramStart(std::max(3, runs / 5), QString::fromLocal8Bit(argv[2])), 50);
    return 0;
}
