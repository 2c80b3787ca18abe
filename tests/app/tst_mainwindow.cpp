// The main window's form and the launcher states it shows, in Chinese and in English.
#include "app/applicationlauncher.h"
#include "app/mainwindow.h"
#include "app/modelspanel.h"
#include "common/appglobals.h"
#include "device/deviceidentity.h"
#include "device/modellist.h"
#include "ui/fittedtext.h"
#include "ui/keyboardfocus.h"
#include "ui/mypushbutton.h"
#include "ui/setlanguage.h"

#include <QAccessible>
#include <QJsonArray>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

// Qt Test fixture: QTEST_MAIN runs each private slot as a test function. A slot ending in _data
// supplies the rows for the slot of the same name without that suffix. init runs before every test
// function and before every row of a data-driven one.
class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function and each of its data rows, so a language switch made by one
    // test never carries into the next.
    void init();
    void formWidgets_data();
    void formWidgets();
    void windowFrameTitleAndStyle();
    void visibilityAfterConstruction();
    void launcherStates_data();
    void launcherStates();
    void unknownStateOnlyHidesTheControls();
    void identifiedStateOpensTheApplicationAfter300ms();
    void noDeviceStateLooksAsStyled();
    void statesNameTheIdentifiedModel_data();
    void statesNameTheIdentifiedModel();
    void sentencesAroundTheModelName_data();
    void sentencesAroundTheModelName();
    void textsFitTheirLabels_data();
    void textsFitTheirLabels();
    void tooLongTextIsElidedAndWholeElsewhere();
    void tabMovesThroughRetryAndTilesInReadingOrder();
    void keysOpenTheFocusedTile_data();
    void keysOpenTheFocusedTile();
    void screenReaderHearsTheWindow();

private:
    // Finds a descendant of the window by object name and type. The result is null when no match
    // exists. Callers dereference it unchecked, so every name passed must exist with that type.
    template <typename T> T *child(MainWindow &w, const char *name)
    {
        return w.findChild<T *>(QString::fromLatin1(name));
    }
};

void MainWindowTest::init()
{
    // Language 2 is the one whose expected texts in this file are Chinese; tests that use another
    // language set it themselves after this.
    SetLanguage::instance()->changeLanguage(2);
}

// One row per form widget, named by its object name so a failure reports which widget broke. The
// geometry is relative to the widget's direct parent.
void MainWindowTest::formWidgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    // A compact local table whose C strings are turned into QString once per row in the loop
    // below.
    const struct
    {
        const char *name, *cls, *parent;
        QRect geometry;
    } rows[] = {
        {"QBtn_Close", "myPushButton", "centralWidget", {970, 7, 20, 20}},
        {"label_waiting", "QLabel", "centralWidget", {380, 170, 321, 31}},
        {"QBtn_mini", "myPushButton", "centralWidget", {934, 7, 21, 23}},
        {"label_supportmodel", "QLabel", "centralWidget", {70, 565, 1111, 60}},
        {"widget_NO_Device", "QWidget", "centralWidget", {398, 70, 461, 191}},
        {"label_check_nodevice", "QLabel", "widget_NO_Device", {30, 20, 398, 41}},
        {"label_nodevice_ties", "QLabel", "widget_NO_Device", {40, 70, 378, 60}},
        {"QBtn_RetryLink", "QPushButton", "widget_NO_Device", {175, 140, 110, 31}},
        {"QCheck_Bar", "QProgressBar", "widget_NO_Device", {50, 145, 360, 18}},
        {"scrollArea", "QScrollArea", "centralWidget", {20, 625, 1221, 111}},
        {"label_nodata", "QLabel", "scrollAreaWidgetContents", {480, 40, 241, 41}},
    };
    for (const auto &r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromLatin1(r.cls)
                              << QString::fromLatin1(r.parent) << r.geometry;
}

// Builds a fresh window for each row and never shows it, so the geometry read is the one the
// window has after construction.
void MainWindowTest::formWidgets()
{
    QFETCH(QString, name);
    QFETCH(QString, cls);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    MainWindow w;
    // QVERIFY stops the row before the pointer is used when the name is missing or the object is
    // not a widget.
    auto *widget = w.findChild<QWidget *>(name);
    QVERIFY(widget);
    // metaObject()->className() gives the most-derived class, so a subclass of QLabel would not
    // match "QLabel"; the exact class is required.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), cls);
    // Only the direct parent counts: label_nodata must sit in scrollAreaWidgetContents itself, not
    // just somewhere inside scrollArea.
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
}

void MainWindowTest::windowFrameTitleAndStyle()
{
    MainWindow w;
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Quillomat（V1.0.0）"));
    // Equal minimum and maximum sizes pin the window at 1260 x 764, so it cannot be resized.
    QCOMPARE(w.minimumSize(), QSize(1260, 764));
    QCOMPARE(w.maximumSize(), QSize(1260, 764));
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Compared verbatim, including the run of spaces between rules, so any change to the sheet's
    // text, whitespace included, fails here.
    QCOMPARE(w.styleSheet(),
             QStringLiteral("#MainWindow{background:url(:/Images/CH_Main) no-repeat;}"
                            "*{font-family: 'Microsoft YaHei','Arial';}"
                            "                                        "
                            "QLabel#label_waiting{color:#f00;font-size:12px;}"));

    auto *scroll = child<QScrollArea>(w, "scrollArea");
    // Tiles scroll sideways only: the vertical bar never appears and the horizontal one shows when
    // content is wider than the viewport.
    QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
    QCOMPARE(scroll->focusPolicy(), Qt::WheelFocus);
    // widgetResizable lets the contents widget follow the viewport's size rather than keeping its
    // own.
    QVERIFY(scroll->widgetResizable());
    QCOMPARE(scroll->widget()->objectName(), QStringLiteral("scrollAreaWidgetContents"));

    auto *bar = child<QProgressBar>(w, "QCheck_Bar");
    QVERIFY(!bar->isTextVisible());
    QCOMPARE(bar->minimum(), 0);
    // A range of 0 to 0 makes the bar a busy indicator with no value, and its text is hidden.
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(child<QPushButton>(w, "QBtn_RetryLink")->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(child<QPushButton>(w, "QBtn_Close")->cursor().shape(), Qt::PointingHandCursor);

    // Style sheets name the background without its suffix: it must still load.
    QVERIFY(!QPixmap(QStringLiteral(":/Images/CH_Main")).isNull());
}

void MainWindowTest::visibilityAfterConstruction()
{
    MainWindow w;
    // Checked before the event loop runs: the catalogue's answer changes the state later.
    w.show();
    for (const char *hidden :
         {"label_waiting", "QBtn_mini", "QBtn_Close", "label_nodevice_ties", "QBtn_RetryLink"})
        QVERIFY2(!child<QWidget>(w, hidden)->isVisible(), hidden);
    for (const char *shown : {"label_supportmodel", "widget_NO_Device", "label_check_nodevice",
                              "QCheck_Bar", "scrollArea", "label_nodata"})
        QVERIFY2(child<QWidget>(w, shown)->isVisible(), shown);
    // Construction shows the detecting state.
    QCOMPARE(child<QLabel>(w, "label_check_nodevice")->text(), QStringLiteral("正在检测设备"));
    // Language 2 is in force from init, so the fixed caption is checked in Chinese.
    QCOMPARE(child<QLabel>(w, "label_supportmodel")->text(),
             QStringLiteral("此软件支持以下设备型号"));
}

// One row per language and state code: language 2 rows carry Chinese texts and language 1 rows
// English ones. Code 14 is not listed here; unknownStateOnlyHidesTheControls covers it.
void MainWindowTest::launcherStates_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("hint");  // empty: hidden
    QTest::addColumn<QString>("retry"); // empty: hidden
    QTest::addColumn<bool>("bar");

    // fromUtf8 decodes the source's UTF-8 bytes so the Chinese literals compare equal to the
    // window's texts.
    auto zh = [](const char *s) { return QString::fromUtf8(s); };
    // A default QString is empty; in the hint and retry columns it means that control must be
    // hidden.
    const QString none;
    QTest::newRow("zh 0") << 2 << 0 << zh("未检测到设备！")
                          << zh("请确保设备已经使用USB线连接到电脑") << zh("重试") << false;
    QTest::newRow("zh 1") << 2 << 1 << zh("正在检测设备") << none << none << true;
    QTest::newRow("zh 2") << 2 << 2 << zh("检测成功") << zh("设备型号应用启动中，请稍后") << none
                          << false;
    QTest::newRow("zh 11") << 2 << 11 << zh("应用运行中") << none << none << false;
    QTest::newRow("zh 12") << 2 << 12 << zh("应用启动失败") << none << none << false;
    QTest::newRow("zh 13") << 2 << 13 << zh("当前设备型号为") << none << zh("重新检测") << false;
    QTest::newRow("zh 15") << 2 << 15 << zh("设备不支持") << none << zh("重新检测") << false;
    // Code 16 expects an empty status text while the status line itself stays visible, as
    // launcherStates checks for every row.
    QTest::newRow("zh 16") << 2 << 16 << QString() << zh("应用启动中，请稍后") << none << false;
    QTest::newRow("zh 17") << 2 << 17 << zh("应用下载失败") << zh("网络不可用，请检查你的网络设置")
                           << none << false;
    QTest::newRow("zh 18") << 2 << 18 << zh("应用下载中") << zh("应用正在下载，请勿关闭窗口")
                           << none << true;
    QTest::newRow("zh 19") << 2 << 19 << zh("应用下载完成") << none << none << false;
    QTest::newRow("zh 20") << 2 << 20 << zh("无应用") << zh("请检查网络或者联系服务商") << none
                           << false;

    // The English rows stream plain C strings into the QString columns; QTest converts them.
    QTest::newRow("en 0") << 1 << 0 << "No device detected!"
                          << "Please ensure that the device is connected to the computer using a "
                             "USB cable"
                          << "Retry" << false;
    QTest::newRow("en 1") << 1 << 1 << "Detecting device" << none << none << true;
    QTest::newRow("en 2") << 1 << 2 << "Detection successful"
                          << "Equipment model. The application is starting, please wait" << none
                          << false;
    QTest::newRow("en 11") << 1 << 11 << "App  is running" << none << none << false;
    QTest::newRow("en 12") << 1 << 12 << "App launch failed" << none << none << false;
    QTest::newRow("en 13") << 1 << 13 << "The current device model is " << none << "Retest"
                           << false;
    QTest::newRow("en 15") << 1 << 15 << "Device not supported" << none << "Retest" << false;
    QTest::newRow("en 16") << 1 << 16 << QString() << "The application is starting, please wait"
                           << none << false;
    QTest::newRow("en 17") << 1 << 17 << "App download failed"
                           << "The network is unavailable, please check your network settings"
                           << none << false;
    QTest::newRow("en 18") << 1 << 18 << "App download in progress"
                           << "App  is downloading, please do not close the window" << none << true;
    QTest::newRow("en 19") << 1 << 19 << "App download completed" << none << none << false;
    QTest::newRow("en 20") << 1 << 20 << "no application"
                           << "Please check the network or contact the service provider" << none
                           << false;
}

void MainWindowTest::launcherStates()
{
    QFETCH(int, language);
    QFETCH(int, code);
    QFETCH(QString, status);
    QFETCH(QString, hint);
    QFETCH(QString, retry);
    QFETCH(bool, bar);

    // The language is set before the window is built, so the window takes its texts from it.
    SetLanguage::instance()->changeLanguage(language);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Start from a state that shows every control, so each row proves what it hides.
    w.setUiState(0);
    w.setUiState(code);

    auto *statusLine = child<QLabel>(w, "label_check_nodevice");
    auto *hintLine = child<QLabel>(w, "label_nodevice_ties");
    auto *retryButton = child<QPushButton>(w, "QBtn_RetryLink");
    // The status line is visible in every row; only its text varies.
    QVERIFY(statusLine->isVisible());
    QCOMPARE(statusLine->text(), status);
    // The hint's text is checked only when it should be visible, because a hidden label may keep
    // an earlier text.
    QCOMPARE(hintLine->isVisible(), !hint.isEmpty());
    if (!hint.isEmpty())
        QCOMPARE(hintLine->text(), hint);
    QCOMPARE(retryButton->isVisible(), !retry.isEmpty());
    if (!retry.isEmpty())
        QCOMPARE(retryButton->text(), retry);
    // Only the rows for codes 1 and 18 expect the progress bar to show.
    QCOMPARE(child<QProgressBar>(w, "QCheck_Bar")->isVisible(), bar);
}

// Code 14 has no row of its own. After state 0 it hides the hint, retry button and bar, but the
// status line keeps the text state 0 gave it.
void MainWindowTest::unknownStateOnlyHidesTheControls()
{
    MainWindow w;
    w.show();
    w.setUiState(0);
    w.setUiState(14);
    QCOMPARE(child<QLabel>(w, "label_check_nodevice")->text(), QStringLiteral("未检测到设备！"));
    QVERIFY(!child<QWidget>(w, "label_nodevice_ties")->isVisible());
    QVERIFY(!child<QWidget>(w, "QBtn_RetryLink")->isVisible());
    QVERIFY(!child<QWidget>(w, "QCheck_Bar")->isVisible());
    // A hidden hint keeps its old text.
    QCOMPARE(child<QLabel>(w, "label_nodevice_ties")->text(),
             QStringLiteral("请确保设备已经使用USB线连接到电脑"));
}

namespace {
// Measures the milliseconds between setting state 2 and the log line announcing the opened
// application.
QElapsedTimer g_clock;
// -1 means the log line has not been seen yet.
qint64 g_openedAt = -1;
// The handler that was installed before recordOpen; every message is passed on to it.
QtMessageHandler g_previousHandler = nullptr;
// Records the time of the first message starting with "openApplication true"; the < 0 check
// ignores later ones. Every message is still forwarded, so the test log keeps all output.
void recordOpen(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    if (msg.startsWith(QLatin1String("openApplication true")) && g_openedAt < 0)
        g_openedAt = g_clock.elapsed();
    g_previousHandler(type, ctx, msg);
}
} // namespace

void MainWindowTest::identifiedStateOpensTheApplicationAfter300ms()
{
    MainWindow w;
    g_openedAt = -1;
    // The handler is installed before the clock starts and the state is set, so the line cannot
    // slip past unrecorded.
    g_previousHandler = qInstallMessageHandler(recordOpen);
    g_clock.start();
    w.setUiState(2);
    // QTRY spins the event loop, which lets the window's timer fire; it gives up after 2000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(g_openedAt >= 0, 2000);
    // The previous handler is restored before the lower-bound check, so a failing QVERIFY2, which
    // returns from the test, does not leave recordOpen installed.
    qInstallMessageHandler(g_previousHandler);
    // The bound of 290 rather than 300 leaves 10 ms of slack for timer precision; the failure
    // message prints the measured milliseconds.
    QVERIFY2(g_openedAt >= 290, qPrintable(QString::number(g_openedAt)));
}

// The application style sheet is applied before the window is built, so the window is polished
// with it. It is cleared right after the grab, so later tests start unstyled.
void MainWindowTest::noDeviceStateLooksAsStyled()
{
    QFile sheet(QStringLiteral(":/Images/MainStyle.qss"));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.setUiState(0);
    // grab renders the window into a pixmap; the checks below read colours from its image.
    const QImage shot = w.grab().toImage();
    qApp->setStyleSheet(QString());
    // When the variable names a directory, the shot is saved there as state0.png for inspection;
    // the checks do not depend on it.
    if (!qEnvironmentVariableIsEmpty("QUILLOMAT_SAVE_SHOTS"))
        shot.save(qEnvironmentVariable("QUILLOMAT_SAVE_SHOTS") + QStringLiteral("/state0.png"));

    QCOMPARE(shot.size(), QSize(1260, 764));
    // The background is drawn unscaled from the top-left corner.
    const QImage background(QStringLiteral(":/Images/CH_Main"));
    // Each point lies outside every child placed in formWidgets; for example, (200, 740) is below
    // the scroll area, which ends at y 736. Equal colours at equal coordinates show the image is
    // neither scaled nor offset.
    for (const QPoint p : {QPoint(5, 5), QPoint(1250, 300), QPoint(200, 740)})
        QCOMPARE(shot.pixelColor(p), background.pixelColor(p));
    // The retry button's face, left of its centred caption, is the styled slate.
    const QPoint retryFace = QPoint(398 + 175 + 6, 70 + 140 + 15);
    // name() yields #rrggbb in lower case, so the colour must match exactly.
    QCOMPARE(shot.pixelColor(retryFace).name(), QStringLiteral("#3d4149"));
}

// Index 1 picks the second record. Indexes 5 and -1 are outside the two-record list, and the
// sentences are expected with nothing in the model's place.
void MainWindowTest::statesNameTheIdentifiedModel_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::newRow("second model") << 1 << QStringLiteral("DSP 48");
    QTest::newRow("index past the list") << 5 << QString();
    QTest::newRow("negative index") << -1 << QString();
}

void MainWindowTest::statesNameTheIdentifiedModel()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    // Only the first field of each record is set; the sentences use that name.
    ModelList::Replace({ModelList::Record{QStringLiteral("DSP 24"), {}, {}, {}},
                        ModelList::Record{QStringLiteral("DSP 48"), {}, {}, {}}});
    // m_ModelIndex is static state shared by every test, so it is set before the window is built
    // and reset to 0 at the end.
    DeviceIdentity::m_ModelIndex = index;
    MainWindow w;
    w.show();
    auto *status = child<QLabel>(w, "label_check_nodevice");
    auto *hint = child<QLabel>(w, "label_nodevice_ties");
    // Each state change composes its sentence from the current index, in the Chinese of language 2
    // set by init.
    w.setUiState(2);
    QCOMPARE(hint->text(),
             QStringLiteral("设备型号") + name + QStringLiteral("应用启动中，请稍后"));
    w.setUiState(13);
    QCOMPARE(status->text(), QStringLiteral("当前设备型号为") + name);
    w.setUiState(18);
    QCOMPARE(hint->text(),
             QStringLiteral("应用") + name + QStringLiteral("正在下载，请勿关闭窗口"));
    // Clearing the list and resetting the index keeps later tests from seeing these two records.
    ModelList::Clear();
    DeviceIdentity::m_ModelIndex = 0;
}

namespace {

// The model names of the demo catalogue (the service stand-in's --demo); the widest of them is
// the one every text must take.
const char *const kDemoNames[] = {"DSP-408", "DSP-816", "AMP 4X"};

// The application style sheet, applied as start-up applies it, for one test.
struct AppStyle
{
    // Loads the application sheet from resources; if the file cannot be opened, the application
    // style stays as it was.
    AppStyle()
    {
        QFile sheet(QStringLiteral(":/Images/MainStyle.qss"));
        if (sheet.open(QIODevice::ReadOnly))
            qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }
    // The destructor runs even when a failed check returns from the test early, so the sheet never
    // outlives its test.
    ~AppStyle() { qApp->setStyleSheet(QString()); }
};

// Makes the demo catalogue the model list and its widest name (in `font`) the identified model.
QString identifyWidestDemoModel(const QFont &font)
{
    // Widths are measured in the font passed in, the status label's, because another font can rank
    // the names differently.
    const QFontMetrics metrics(font);
    QVector<ModelList::Record> records;
    int widest = 0;
    // widest holds the index of the widest name so far. On the first pass the new record is
    // compared with itself and nothing changes. Strict > keeps the earlier name on a tie.
    for (const char *name : kDemoNames) {
        records.append(ModelList::Record{QString::fromLatin1(name), {}, {}, {}});
        if (metrics.horizontalAdvance(records.last().macName) >
            metrics.horizontalAdvance(records.at(widest).macName))
            widest = records.size() - 1;
    }
    // The catalogue becomes exactly these records and the widest one becomes the identified model,
    // so every sentence that names a model uses it.
    ModelList::Replace(records);
    DeviceIdentity::m_ModelIndex = widest;
    return records.at(widest).macName;
}

// Empty when the widget's text, in the font it has now, fits the room the widget draws it in;
// otherwise what it needs and what it has.
QString overflow(const QWidget *widget, const QFont &font)
{
    // The given font is used instead of the widget's, so callers can ask whether the text would
    // fit at another size without changing the widget.
    const QFontMetrics metrics(font);
    QRect area = widget->contentsRect();
    QString text;
    QRect needed;
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        text = label->text();
        // The label's margin is taken off every side, leaving the room the label draws its text
        // in.
        area.adjust(label->margin(), label->margin(), -label->margin(), -label->margin());
        // A word-wrapped label is measured within the area's width with its own alignment, so its
        // height grows with the number of lines. An unwrapped label needs its full advance on a
        // single line.
        needed = label->wordWrap()
                     ? metrics.boundingRect(area, int(label->alignment()) | Qt::TextWordWrap, text)
                     : QRect(0, 0, metrics.horizontalAdvance(text), metrics.height());
    } else {
        // Any widget that is not a QLabel is taken to be a QPushButton, so only those two types
        // may be passed.
        text = qobject_cast<const QPushButton *>(widget)->text();
        // A button's text is measured on one line against its whole contents rectangle.
        needed = QRect(0, 0, metrics.horizontalAdvance(text), metrics.height());
    }
    // The text fits only when both its width and its height fit.
    if (needed.width() <= area.width() && needed.height() <= area.height())
        return QString();
    // The message names the widget, its text, the font's pixel size, then the needed and available
    // width and height.
    return QStringLiteral("%1 \"%2\" at %3 px needs %4 x %5, has %6 x %7")
        .arg(widget->objectName(), text)
        .arg(QFontInfo(font).pixelSize())
        .arg(needed.width())
        .arg(needed.height())
        .arg(area.width())
        .arg(area.height());
}

// Builds count objects named "DSP-1" to "DSP-count". The numbering starts at 1 while tile indexes
// start at 0, so tile 2 is "DSP-3"; a count of 0 gives an empty array.
QJsonArray namedModels(int count)
{
    QJsonArray models;
    for (int i = 1; i <= count; ++i)
        models.append(QJsonObject{{QStringLiteral("macName"), QStringLiteral("DSP-%1").arg(i)}});
    return models;
}

// Tiles for `models` in the window as the catalogue's arrival builds them; a click only greys
// its tile and makes its model current (no application is opened).
QList<myPushButton *> buildTiles(MainWindow &w, const QJsonArray &models)
{
    // With no name given, findChild returns the first ModelsPanel below the window.
    auto *panel = w.findChild<ModelsPanel *>();
    // Removes every receiver of demoRequested from this panel before the tiles exist.
    QObject::disconnect(panel, &ModelsPanel::demoRequested, nullptr, nullptr);
    CatalogueCache::Choice choice;
    choice.models = models;
    // Only the models of the choice are set before the panel builds its tiles from it.
    panel->build(choice);
    // The strip's layout shows the tiles it took in from the event loop.
    QDeadlineTimer deadline(5000);
    // Waits until the last tile is visible, stopping at once if there are no tiles, or after five
    // seconds; callers check the count they get back.
    while (!panel->tiles().isEmpty() && !panel->tiles().last()->isVisible() &&
           !deadline.hasExpired())
        QTest::qWait(10);
    return panel->tiles();
}

} // namespace

// Language 3 rows are Spanish. Each row's text is the full sentence with the model name in place.
void MainWindowTest::sentencesAroundTheModelName_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const auto zh = [](const char *s) { return QString::fromUtf8(s); };
    // Chinese stays as it always was, byte for byte.
    QTest::newRow("zh 2") << 2 << 2 << zh("设备型号DSP-408应用启动中，请稍后");
    QTest::newRow("zh 13") << 2 << 13 << zh("当前设备型号为DSP-408");
    QTest::newRow("zh 18") << 2 << 18 << zh("应用DSP-408正在下载，请勿关闭窗口");
    QTest::newRow("en 2") << 1 << 2
                          << "Equipment model DSP-408. The application is starting, please wait";
    QTest::newRow("en 13") << 1 << 13 << "The current device model is DSP-408";
    QTest::newRow("en 18") << 1 << 18
                           << "App DSP-408 is downloading, please do not close the window";
    // The Spanish sentence holds a non-ASCII letter, so it goes through the UTF-8 lambda as the
    // Chinese texts do.
    QTest::newRow("es 2") << 3 << 2
                          << zh("Modelo de equipo DSP-408. La aplicación está en marcha, por favor "
                                "espere");
    QTest::newRow("es 13") << 3 << 13 << "El modelo actual del equipo es DSP-408";
    // No Spanish row for this one: the catalogue leaves it in Chinese.
    QTest::newRow("es 18") << 3 << 18 << zh("应用DSP-408正在下载，请勿关闭窗口");
}

// Code 13 puts the model into the status line; codes 2 and 18 put it into the hint.
void MainWindowTest::sentencesAroundTheModelName()
{
    QFETCH(int, language);
    QFETCH(int, code);
    QFETCH(QString, text);
    SetLanguage::instance()->changeLanguage(language);
    ModelList::Replace({ModelList::Record{QStringLiteral("DSP-408"), {}, {}, {}}});
    DeviceIdentity::m_ModelIndex = 0;
    MainWindow w;
    w.show();
    w.setUiState(code);
    auto *line = child<QLabel>(w, code == 13 ? "label_check_nodevice" : "label_nodevice_ties");
    // fullText gives the sentence before any shortening, so the comparison holds even when the
    // label shows less.
    QCOMPARE(FittedText::fullText(line), text);
    ModelList::Clear();
}

// Three languages times twelve codes make 36 rows, named like "zh 2", covering the same codes
// launcherStates covers.
void MainWindowTest::textsFitTheirLabels_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("code");
    const struct
    {
        const char *name;
        int code;
    } languages[] = {{"zh", 2}, {"en", 1}, {"es", 3}};
    for (const auto &language : languages) {
        for (int code : {0, 1, 2, 11, 12, 13, 15, 16, 17, 18, 19, 20})
            QTest::addRow("%s %d", language.name, code) << language.code << code;
    }
}

void MainWindowTest::textsFitTheirLabels()
{
    QFETCH(int, language);
    QFETCH(int, code);
    SetLanguage::instance()->changeLanguage(language);
    // The style is applied before the window is built, so the sizes the sheet gives each line are
    // in force.
    AppStyle style;
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *status = child<QLabel>(w, "label_check_nodevice");
    // The widest demo name is picked in the status label's styled font, after show, so the hardest
    // sentence is the one checked.
    const QString model = identifyWidestDemoModel(status->font());
    w.setUiState(0);
    // Code 11 is reached through the launcher's alreadyRunning signal, carrying the model name,
    // rather than through setUiState.
    if (code == 11)
        emit w.findChild<ApplicationLauncher *>()->alreadyRunning(model);
    else
        w.setUiState(code);

    // The sizes the style sheet gives each line; the fitting starts from them.
    const struct
    {
        const char *name;
        int styled;
    } lines[] = {{"label_check_nodevice", 24}, {"label_nodevice_ties", 14}, {"QBtn_RetryLink", 16}};
    // Lines the state hides are skipped; the rest must be shown whole, fit, and keep the styled
    // size when possible.
    for (const auto &line : lines) {
        QWidget *widget = child<QWidget>(w, line.name);
        if (!widget->isVisible())
            continue;
        // Fitting starts from the sheet's size, so the size FittedText reports as natural must
        // equal it.
        QCOMPARE(FittedText::naturalPixelSize(widget), line.styled);
        const QString shown = qobject_cast<QLabel *>(widget)
                                  ? qobject_cast<QLabel *>(widget)->text()
                                  : qobject_cast<QPushButton *>(widget)->text();
        // Whole, in a size that lets it fit...
        QCOMPARE(shown, FittedText::fullText(widget));
        const QString problem = overflow(widget, widget->font());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // ...which is the style sheet's own when the text fits in that.
        QFont styled = widget->font();
        styled.setPixelSize(line.styled);
        const int size = QFontInfo(widget->font()).pixelSize();
        if (overflow(widget, styled).isEmpty())
            QCOMPARE(size, line.styled);
        else
            QVERIFY2(size < line.styled && size >= FittedText::kFloorPixelSize,
                     qPrintable(QString::number(size)));
    }
    ModelList::Clear();
}

void MainWindowTest::tooLongTextIsElidedAndWholeElsewhere()
{
    SetLanguage::instance()->changeLanguage(1);
    AppStyle style;
    const QString name =
        QStringLiteral("DSP-408 Professional Eight Channel Digital Sound Processor");
    // Four copies of the name joined by " / ", long enough that it cannot fit even at the floor
    // size.
    const QString longer = QStringList{name, name, name, name}.join(QStringLiteral(" / "));
    ModelList::Replace(
        {ModelList::Record{name, {}, {}, {}}, ModelList::Record{longer, {}, {}, {}}});
    DeviceIdentity::m_ModelIndex = 0;
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *status = child<QLabel>(w, "label_check_nodevice");
    auto *hint = child<QLabel>(w, "label_nodevice_ties");
    const QString whole = QStringLiteral("The current device model is ") + name;

    w.setUiState(13);
    // The sentence with the long name shrinks all the way to the floor and is then cut at its end
    // with U+2026.
    QCOMPARE(QFontInfo(status->font()).pixelSize(), FittedText::kFloorPixelSize);
    QVERIFY2(status->text().endsWith(QChar(0x2026)), qPrintable(status->text()));
    QVERIFY(overflow(status, status->font()).isEmpty());
    // The whole sentence moves to the tool tip and the accessible name, and fullText keeps it too.
    QCOMPARE(status->toolTip(), whole);
    QCOMPARE(status->accessibleName(), whole);
    QCOMPARE(FittedText::fullText(status), whole);

    // A wrapped line is drawn smaller over its lines and, past the floor, shortened at its end.
    w.setUiState(18);
    QVERIFY2(overflow(hint, hint->font()).isEmpty(), qPrintable(overflow(hint, hint->font())));
    // At index 0 the wrapped hint fits once shrunk, so it is shown without an ellipsis.
    QCOMPARE(hint->text(),
             QStringLiteral("App %1 is downloading, please do not close the window").arg(name));
    // Index 1 selects the four-fold name; even at the floor the hint must be cut, while its tool
    // tip keeps the whole sentence.
    DeviceIdentity::m_ModelIndex = 1;
    w.setUiState(18);
    QVERIFY2(overflow(hint, hint->font()).isEmpty(), qPrintable(overflow(hint, hint->font())));
    QVERIFY2(hint->text().endsWith(QChar(0x2026)), qPrintable(hint->text()));
    QCOMPARE(hint->toolTip(),
             QStringLiteral("App %1 is downloading, please do not close the window").arg(longer));
    DeviceIdentity::m_ModelIndex = 0;

    // A new style (the language change re-applies the window's sheet) fits the text again.
    w.setUiState(13);
    // QTRY waits because the refit after the style is re-applied can happen through the event
    // loop.
    w.RefreshUI();
    QTRY_VERIFY(overflow(status, status->font()).isEmpty());
    QVERIFY(status->text().endsWith(QChar(0x2026)));

    // A text that fits is shown whole in the style sheet's size, and the tool tip goes.
    w.setUiState(0);
    QCOMPARE(status->text(), QStringLiteral("No device detected!"));
    // A text that fits returns to the sheet's 24 px, and the tool tip and accessible name are
    // cleared.
    QCOMPARE(QFontInfo(status->font()).pixelSize(), 24);
    QVERIFY(status->toolTip().isEmpty());
    QVERIFY(status->accessibleName().isEmpty());
    ModelList::Clear();
}

void MainWindowTest::tabMovesThroughRetryAndTilesInReadingOrder()
{
    AppStyle style;
    MainWindow w;
    w.show();
    // The window must be active so that key clicks reach the focus widget.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.setUiState(0);
    const QList<myPushButton *> tiles = buildTiles(w, namedModels(6));
    QCOMPARE(tiles.size(), 6);
    auto *retry = child<QPushButton>(w, "QBtn_RetryLink");
    auto *area = child<QScrollArea>(w, "scrollArea");
    // KeyboardFocus reports the widget that carries the focus mark.
    auto *keys = w.findChild<KeyboardFocus *>();
    QVERIFY(keys);

    // A focus reason from the keyboard makes the retry button the marked widget.
    retry->setFocus(Qt::TabFocusReason);
    QCOMPARE(keys->markedWidget(), retry);

    // Tiles by their model's name, the rest by object name.
    auto named = [](const QWidget *widget) {
        if (!widget)
            return QStringLiteral("(none)");
        return widget->accessibleName().isEmpty() ? widget->objectName() : widget->accessibleName();
    };
    // From the retry button, Tab visits the scroll area, each tile in order, the retry button,
    // then the scroll area again: nine presses for six tiles.
    QStringList expected{area->objectName()};
    for (myPushButton *tile : tiles)
        expected << named(tile);
    expected << retry->objectName() << area->objectName();
    QStringList seen;
    for (int i = 0; i < expected.size(); ++i) {
        // Each press goes to whichever widget has focus, and the mark must follow the focus every
        // time.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << named(QApplication::focusWidget());
        QCOMPARE(keys->markedWidget(), QApplication::focusWidget());
    }
    QCOMPARE(seen, expected);

    // The fifth tile lies past the strip's right edge: focusing it brings it into view, with
    // the mark on it.
    myPushButton *far = tiles.at(4);
    // The strip lays its tiles out from the event loop, and the scroll bar follows the layout:
    // wait for both instead of taking a look before they have settled.
    QTRY_VERIFY_WITH_TIMEOUT(
        (area->horizontalScrollBar()->setValue(0),
         far->mapTo(area->viewport(), QPoint(far->width(), 0)).x() > area->viewport()->width()),
        5000);
    // Focus is on the scroll area after the loop, so five presses walk through tiles 0 to 4 and
    // land on the fifth.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), far);
    const auto inView = [&] { return QRect(far->mapTo(area->viewport(), QPoint(0, 0)), far->size()); };
    // Passes once the tile's whole rectangle, in viewport coordinates, lies inside the viewport;
    // the message prints its left and right edges.
    QTRY_VERIFY2_WITH_TIMEOUT(area->viewport()->rect().contains(inView()),
                              qPrintable(QStringLiteral("%1,%2").arg(inView().x()).arg(inView().right())),
                              5000);
    const QImage shot = w.grab().toImage();
    // A point two pixels inside the tile's left edge at mid-height must be white on the focused
    // tile and a different colour on tile 3.
    const QPoint edge(2, far->height() / 2);
    QCOMPARE(shot.pixelColor(far->mapTo(&w, edge)), QColor(Qt::white));
    // The same place on a tile without focus shows its face.
    QVERIFY(shot.pixelColor(tiles.at(3)->mapTo(&w, edge)) != QColor(Qt::white));

    // Focus from the mouse carries no mark.
    retry->setFocus(Qt::MouseFocusReason);
    QCOMPARE(keys->markedWidget(), nullptr);
}

// Key and modifiers are stored as ints; keypad Enter comes with KeypadModifier, as it does from a
// real keypad.
void MainWindowTest::keysOpenTheFocusedTile_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
}

void MainWindowTest::keysOpenTheFocusedTile()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    MainWindow w;
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const QList<myPushButton *> tiles = buildTiles(w, namedModels(3));
    // Starting from index 0 makes the change to 2 caused by the key visible.
    DeviceIdentity::m_ModelIndex = 0;
    tiles.at(2)->setFocus(Qt::TabFocusReason);
    QSignalSpy clicked(tiles.at(2), &QPushButton::clicked);
    // A single key press on the focused tile must emit clicked exactly once.
    QTest::keyClick(tiles.at(2), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.count(), 1);
    // As a click: greyed out, its model the current one.
    QVERIFY(!tiles.at(2)->isEnabled());
    // The third tile's index, 2, becomes the current model; m_ModelIndex is read through load().
    QCOMPARE(DeviceIdentity::m_ModelIndex.load(), 2);
    // A key on a greyed-out tile does nothing.
    QTest::keyClick(tiles.at(2), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.count(), 1);
    ModelList::Clear();
    DeviceIdentity::m_ModelIndex = 0;
}

namespace {
// What the update handler saw: the name is read when the event arrives, and the object pointer is
// only compared by identity.
struct HeardEvent
{
    QAccessible::Event type;
    QObject *object;
    QString name;
    QVariant value;
};
// Global because the update handler is a plain function with no room for context.
QList<HeardEvent> g_heard;
// Records every event; the value is read only for ValueChanged, where the static_cast matches the
// checked type.
void hear(QAccessibleEvent *event)
{
    HeardEvent heard{event->type(), event->object(), QString(), QVariant()};
    if (QAccessibleInterface *iface = event->accessibleInterface())
        heard.name = iface->text(QAccessible::Name);
    if (event->type() == QAccessible::ValueChanged)
        heard.value = static_cast<QAccessibleValueChangeEvent *>(event)->value();
    g_heard.append(heard);
}
} // namespace

void MainWindowTest::screenReaderHearsTheWindow()
{
    // Language 1 gives the English names checked below.
    SetLanguage::instance()->changeLanguage(1);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QList<myPushButton *> tiles = buildTiles(w, namedModels(3));
    auto *status = child<QLabel>(w, "label_check_nodevice");
    auto *hint = child<QLabel>(w, "label_nodevice_ties");
    auto *retry = child<QPushButton>(w, "QBtn_RetryLink");
    auto *bar = child<QProgressBar>(w, "QCheck_Bar");
    w.setUiState(0);

    // Names: the retry button by its text, each tile by its model.
    QCOMPARE(QAccessible::queryAccessibleInterface(retry)->text(QAccessible::Name),
             QStringLiteral("Retry"));
    for (int i = 0; i < tiles.size(); ++i) {
        QAccessibleInterface *tile = QAccessible::queryAccessibleInterface(tiles.at(i));
        QCOMPARE(tile->role(), QAccessible::Button);
        // Tile i is named after model i + 1, because namedModels counts from 1.
        QCOMPARE(tile->text(QAccessible::Name), QStringLiteral("DSP-%1").arg(i + 1));
    }

    // The progress bar gives its value.
    bar->setRange(0, 100);
    bar->setValue(40);
    QAccessibleValueInterface *value = QAccessible::queryAccessibleInterface(bar)->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toInt(), 40);
    QCOMPARE(value->maximumValue().toInt(), 100);

    // Events flow only while an assistive tool listens: the AT-SPI run of this test has one.
    if (!QAccessible::isActive()) {
        if (qEnvironmentVariableIsSet("QUILLOMAT_EXPECT_ATSPI"))
            QFAIL("the accessibility bridge is not active");
        QSKIP("no assistive tool listens here; tst_mainwindow_atspi hears the events");
    }
    // hear is installed in place of the current handler, which is kept and restored after the
    // three changes.
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(hear);
    g_heard.clear();
    // State 17 sets both status and hint; state 18 then changes the status again, and the bar's
    // value moves to 60.
    w.setUiState(17);
    w.setUiState(18);
    bar->setValue(60);
    QAccessible::installUpdateHandler(previous);

    // True when any NameChanged event for that object carried that name.
    auto heardName = [](QObject *object, const QString &name) {
        for (const HeardEvent &e : qAsConst(g_heard)) {
            if (e.type == QAccessible::NameChanged && e.object == object && e.name == name)
                return true;
        }
        return false;
    };
    QVERIFY(heardName(status, QStringLiteral("App download failed")));
    QVERIFY(heardName(
        hint, QStringLiteral("The network is unavailable, please check your network settings")));
    QVERIFY(heardName(status, QStringLiteral("App download in progress")));
    // Some ValueChanged event from the bar must carry 60.
    bool heardValue = false;
    for (const HeardEvent &e : qAsConst(g_heard))
        heardValue = heardValue || (e.type == QAccessible::ValueChanged && e.object == bar &&
                                    e.value.toInt() == 60);
    QVERIFY(heardValue);
}

// Creates the application object and runs every test slot; the moc file is included because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
