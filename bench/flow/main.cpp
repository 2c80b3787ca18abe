// Launcher-flow benchmark, run by hand (bench/flow/run.sh):
//  - a unit's arrival (the plug event) to the identified state shown by the real main window,
//    against simulated units, over many plug cycles;
//  - building the models strip of 100 tiles whose covers are already in the image folder: the
//    first build of the process on its own, later builds, and the same strip built again.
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
#include <QFileInfo>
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

// Min, median and max of the rounds, then every round in order: with a handful of rounds a
// percentile says nothing the list does not.
void report(const char *what, QVector<double> ms, double target)
{
    const QVector<double> inOrder = ms;
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s runs %3d  min %8.3f  median %8.3f  max %8.3f ms  (target <= %.0f ms)\n",
                what, int(ms.size()), ms.first(), ms.at(ms.size() / 2), ms.last(), target);
    std::printf("%-44s", "  rounds (ms):");
    for (int i = 0; i < inOrder.size(); ++i)
        std::printf("%s%.1f", i == 0 ? " " : ", ", inOrder.at(i));
    std::printf("\n");
    std::fflush(stdout);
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
        if (status->text() != QStringLiteral("检测成功"))
            qFatal("round %d: the unit was not identified within 10 s", i + 1);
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
    if (!QFile::copy(program, installed))
        qFatal("cannot install the model program %s as %s", qPrintable(program),
               qPrintable(installed));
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
        if (launched.isEmpty())
            qFatal("round %d: the model program did not start within 10 s", i + 1);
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

// A catalogue of 100 models whose two covers each are already in the image folder.
struct CachedCatalogue
{
    QTemporaryDir images;
    QJsonArray entries;

    CachedCatalogue()
    {
        QImage cover(318, 106, QImage::Format_RGB32);
        for (int i = 0; i < 100; ++i) {
            cover.fill(QColor::fromHsv(i * 3, 200, 200));
            const QString normal = QStringLiteral("m%1.png").arg(i);
            const QString hover = QStringLiteral("m%1_focus.png").arg(i);
            cover.save(images.filePath(normal));
            cover.save(images.filePath(hover));
            entries.append(QJsonObject{
                {QStringLiteral("macName"), QStringLiteral("Model %1").arg(i)},
                {QStringLiteral("mcuVersion"), QStringLiteral("M%1").arg(i)},
                {QStringLiteral("pcCoverUrl"),
                 QJsonArray{QStringLiteral("https://h/c/") + normal,
                            QStringLiteral("https://h/c/") + hover}}});
        }
    }
};

// A strip as the main window has it: 1260 pixels wide, shown, so that building it ends with the
// tiles in view painted.
struct Strip
{
    QWidget window;
    QScrollArea *area = new QScrollArea(&window);
    QWidget *contents = new QWidget;
    ModelsPanel panel;

    explicit Strip(const CachedCatalogue &catalogue)
        : panel(area, contents, new QLabel(contents), &window,
                CoverImages(catalogue.images.path() + QLatin1Char('/'),
                            [](const QString &, const QString &) { return -1; }))
    {
        window.resize(1260, 160);
        area->setGeometry(0, 0, 1260, 160);
        area->setWidgetResizable(true);
        area->setWidget(contents);
        window.show();
        QCoreApplication::processEvents();
    }

    // The build, then the first paint of what it shows (covers decode when first drawn).
    void buildAndPaint(const CatalogueCache::Choice &choice, double *buildMs, double *paintedMs)
    {
        QElapsedTimer clock;
        clock.start();
        panel.build(choice);
        *buildMs = clock.nsecsElapsed() / 1e6;
        // The strip's layout, then the scroll area's, settle through posted events.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::sendPostedEvents();
        window.repaint();
        *paintedMs = clock.nsecsElapsed() / 1e6;
    }
};

// Run first in the process, so that its first round is the first strip this process builds, with
// the catalogue cache written as a first start writes it.
void buildHundredTiles(int runs)
{
    CachedCatalogue catalogue;
    QVector<double> firstBuild;
    QVector<double> firstPainted;
    QVector<double> laterBuilds;
    QVector<double> laterPainted;
    QVector<double> rebuilds;
    QVector<double> rebuildsPainted;
    for (int i = 0; i < runs; ++i) {
        Strip strip(catalogue);
        double build = 0;
        double painted = 0;
        strip.buildAndPaint(CatalogueCache::choose(catalogue.entries, true), &build, &painted);
        (i == 0 ? firstBuild : laterBuilds) << build;
        (i == 0 ? firstPainted : laterPainted) << painted;
        // The same strip given its catalogue again, as a second catalogue answer would.
        strip.buildAndPaint(CatalogueCache::choose(catalogue.entries, true), &build, &painted);
        rebuilds << build;
        rebuildsPainted << painted;
    }
    report("100 tiles, first build of the process", firstBuild, 100);
    report("  ... and its first paint", firstPainted, 100);
    report("100 tiles, later builds (new strip)", laterBuilds, 60);
    report("  ... and their first paint", laterPainted, 60);
    report("100 tiles, same strip built again", rebuilds, 60);
    report("  ... and its paint", rebuildsPainted, 60);
}

} // namespace

int main(int argc, char **argv)
{
    if (!PreloadRelauncher::ensurePreloaded(argc, argv))
        return 1;
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 50;
    buildHundredTiles(std::max(3, runs / 5));
    report("unit arrival -> state 2 shown", arrivalToIdentified(runs), 50);
    if (argc > 2) {
        const QString program = QString::fromLocal8Bit(argv[2]);
        if (!QFileInfo(program).isExecutable()) {
            std::fprintf(stderr, "no model program at %s\n", argv[2]);
            return 1;
        }
        report("arrival -> program started, less 600 ms",
               arrivalToProgramStart(std::max(3, runs / 5), program), 50);
    }
    return 0;
}
