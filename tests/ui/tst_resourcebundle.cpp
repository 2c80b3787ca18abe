// The resource bundle as the program uses it: images named without their suffix, the tile faces,
// the background's layout, and the application style sheet taking effect rule by rule.
#include "ui/mypushbutton.h"
#include "ui/pixmapprewarm.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPixmapCache>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Flat fill colour of both tile faces. QColor equality also compares alpha, so every pixel
// compared against it must be fully opaque.
const QColor kSlate(48, 51, 57);

// Weighted sum of the three channels with the weights 0.299, 0.587 and 0.114. It gives 0 for black
// and 255 for white; kSlate scores 0.299·48 + 0.587·51 + 0.114·57 ≈ 50.8.
double luminance(const QColor &colour)
{
    return 0.299 * colour.red() + 0.587 * colour.green() + 0.114 * colour.blue();
}

// QRect bottom() and right() are inclusive, so QRect(0, 561, 1260, 203) visits rows 561 to 763 and
// columns 0 to 1259. An empty area returns 0 instead of dividing by zero.
double meanLuminance(const QImage &image, const QRect &area)
{
    double sum = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            sum += luminance(image.pixelColor(x, y));
            ++count;
        }
    }
    return count ? sum / count : 0;
}

// Collects what Qt says while a style sheet is parsed and applied.
QStringList g_messages;
// Type and context are ignored, so a message of any severity lands in g_messages and fails
// applicationStyleSheetParses.
void collectMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

// grab() paints the widget off screen. Converting to RGB32 makes every pixel opaque, so pixelColor
// results compare equal to plain opaque colours and pixel() values of two images compare directly.
QImage render(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The widgets the application style sheet addresses, named as the main window's form names them,
// on a black page.
struct StyledPage
{
    // The page fills its background with black, so any part a styled child leaves unpainted reads
    // as exactly black in a grab. Every child is parented to page, which deletes them, so the raw
    // pointers stay valid for the struct's lifetime. The geometries are what the paint tests
    // sample by coordinate.
    StyledPage()
    {
        page.setObjectName(QStringLiteral("page"));
        page.resize(600, 400);
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, Qt::black);
        page.setPalette(palette);

        const auto label = [this](const char *name, const QRect &geometry) {
            auto *created = new QLabel(QStringLiteral("Label"), &page);
            created->setObjectName(QLatin1String(name));
            created->setGeometry(geometry);
            return created;
        };
        supportModel = label("label_supportmodel", QRect(0, 0, 200, 30));
        checkNoDevice = label("label_check_nodevice", QRect(0, 30, 200, 40));
        noDeviceTies = label("label_nodevice_ties", QRect(0, 70, 200, 30));
        noData = label("label_nodata", QRect(0, 100, 200, 30));
        unnamed = label("some_other_label", QRect(0, 130, 200, 30));

        retry = new QPushButton(QStringLiteral("Retry"), &page);
        retry->setObjectName(QStringLiteral("QBtn_RetryLink"));
        retry->setGeometry(300, 0, 110, 31);

        bar = new QProgressBar(&page);
        bar->setObjectName(QStringLiteral("QCheck_Bar"));
        bar->setGeometry(200, 60, 360, 18);
        // With the default 0 to 100 range, the chunk covers 24% of the 360 px bar, about x 200 to
        // 286. So x 205 lands in the chunk and x 550 in the groove.
        bar->setValue(24);
        // Hiding the percentage keeps text off the sampled pixels.
        bar->setTextVisible(false);

        area = new QScrollArea(&page);
        area->setObjectName(QStringLiteral("scrollArea"));
        // 2000 px of contents in a 500 px wide area forces a horizontal scroll bar. With no frame,
        // the bar runs along the area's own bottom edge.
        area->setGeometry(0, 200, 500, 111);
        area->setFrameShape(QFrame::NoFrame);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *contents = new QWidget;
        contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
        contents->resize(2000, 100);
        area->setWidget(contents);

        // 2000 px of contents in a 200 px tall area forces a vertical scroll bar. Unlike area,
        // this scroll area carries no object name.
        tallArea = new QScrollArea(&page);
        tallArea->setGeometry(520, 100, 60, 200);
        auto *tall = new QWidget;
        tall->resize(40, 2000);
        tallArea->setWidget(tall);
    }

    QWidget page;
    QLabel *supportModel;
    QLabel *checkNoDevice;
    QLabel *noDeviceTies;
    QLabel *noData;
    QLabel *unnamed;
    QPushButton *retry;
    QProgressBar *bar;
    QScrollArea *area;
    QScrollArea *tallArea;
};

} // namespace

// QtTest runs the private slots in declaration order and calls cleanup after each one.
// applyApplicationStyleSheet sits outside the slots, so it is a helper and not a test.
class ResourceBundleTest : public QObject
{
    Q_OBJECT
private slots:
    void imagesLoadByNameWithoutSuffix_data();
    void imagesLoadByNameWithoutSuffix();
    void tileFaces_data();
    void tileFaces();
    void backgroundLayout();
    void styleSheetBackgroundWithoutSuffixPaints();
    void imageDecodedAheadIsWhatTheLoaderFinds_data();
    void imageDecodedAheadIsWhatTheLoaderFinds();
    void tileButtonWithBuiltInFaces();

    void applicationStyleSheetParses();
    void applicationStyleSheetFontsAndColours_data();
    void applicationStyleSheetFontsAndColours();
    void applicationStyleSheetPaintsPanelControls();
    void applicationStyleSheetScrollBars();
    void cleanup();

private:
    void applyApplicationStyleSheet();
};

void ResourceBundleTest::cleanup()
{
    // Without this, the sheet installed by applyApplicationStyleSheet would stay on qApp and style
    // every widget of the following tests.
    qApp->setStyleSheet(QString());
}

void ResourceBundleTest::imagesLoadByNameWithoutSuffix_data()
{
    // Each row holds a resource name without suffix, the expected pixel size, and the PNG
    // colour-type byte expected in the header.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("pngColourType"); // 2 RGB, 6 RGBA

    QTest::newRow("CH_Main") << "CH_Main" << QSize(1260, 764) << 2;
    QTest::newRow("BTN_Normal") << "BTN_Normal" << QSize(318, 106) << 6;
    QTest::newRow("BTN_Focus") << "BTN_Focus" << QSize(318, 106) << 6;
}

// Checks each image by two routes. It decodes the suffix-less name through QPixmap, then reads the
// raw bytes of the name plus ".png" and parses the PNG header by hand, and both must agree on
// size.
void ResourceBundleTest::imagesLoadByNameWithoutSuffix()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(int, pngColourType);

    // The way code and style sheets name them.
    const QPixmap byName(QStringLiteral(":/Images/") + name);
    // The load must succeed from the name alone, without ".png".
    QVERIFY(!byName.isNull());
    QCOMPARE(byName.size(), size);

    QFile file(QStringLiteral(":/Images/") + name + QStringLiteral(".png"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    // Every PNG opens with this fixed 8-byte signature.
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    // After the signature come the first chunk's 4-byte length at offsets 8–11 and its 4-byte type
    // at 12–15, which for a PNG must be IHDR.
    QCOMPARE(png.mid(12, 4), QByteArray("IHDR"));
    const auto byte = [&png](int at) { return static_cast<unsigned char>(png.at(at)); };
    // IHDR stores width and height as big-endian 32-bit values at offsets 16–19 and 20–23. For
    // example, bytes 00 00 04 EC give 4·256 + 236 = 1260.
    const int width = (byte(16) << 24) | (byte(17) << 16) | (byte(18) << 8) | byte(19);
    const int height = (byte(20) << 24) | (byte(21) << 16) | (byte(22) << 8) | byte(23);
    QCOMPARE(QSize(width, height), size);
    // Offset 24 holds the bit depth and offset 25 the colour type.
    QCOMPARE(int(byte(24)), 8); // bits per channel
    QCOMPARE(int(byte(25)), pngColourType);
}

void ResourceBundleTest::tileFaces_data()
{
    // whiteRim marks the face whose edge pixels must be near white.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("whiteRim");
    QTest::newRow("BTN_Normal") << "BTN_Normal" << false;
    QTest::newRow("BTN_Focus") << "BTN_Focus" << true;
}

// Samples fixed points of the 318×106 face. The four corners must be fully transparent, points 10
// px in from each side and the centre must be kSlate, and the middle of each edge must be opaque.
void ResourceBundleTest::tileFaces()
{
    QFETCH(QString, name);
    QFETCH(bool, whiteRim);

    // ARGB32 keeps the alpha channel that the corner check reads.
    const QImage face =
        QImage(QStringLiteral(":/Images/") + name).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(face.size(), QSize(318, 106));

    // (317, 105) is the last pixel on each axis of a 318×106 image.
    for (const QPoint &corner : {QPoint(0, 0), QPoint(317, 0), QPoint(0, 105), QPoint(317, 105)})
        QCOMPARE(face.pixelColor(corner).alpha(), 0);

    for (const QPoint &inside :
         {QPoint(159, 53), QPoint(10, 53), QPoint(307, 53), QPoint(159, 8), QPoint(159, 97)})
        QCOMPARE(face.pixelColor(inside), kSlate);

    // The middle of every edge: slate on the plain face, white on the rimmed one.
    for (const QPoint &edge : {QPoint(159, 0), QPoint(159, 105), QPoint(0, 53), QPoint(317, 53)}) {
        const QColor colour = face.pixelColor(edge);
        QCOMPARE(colour.alpha(), 255);
        // A threshold of 180 on each channel accepts a light grey as well as pure white.
        if (whiteRim)
            QVERIFY2(colour.red() > 180 && colour.green() > 180 && colour.blue() > 180,
                     qPrintable(colour.name()));
        else
            QCOMPARE(colour, kSlate);
    }
}

// Checks the 1260×764 background by comparing averaged luminance of fixed regions rather than
// exact pixels.
void ResourceBundleTest::backgroundLayout()
{
    const QImage scene =
        QImage(QStringLiteral(":/Images/CH_Main")).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(scene.size(), QSize(1260, 764));

    // The caption and the models strip sit on the lower band: it stays dark everywhere.
    int brightest = 0;
    // Takes the largest single channel of every pixel from row 561 down, so one bright pixel
    // anywhere in the band fails the check, not only a bright average.
    for (int y = 561; y < scene.height(); ++y) {
        for (int x = 0; x < scene.width(); ++x) {
            const QColor colour = scene.pixelColor(x, y);
            brightest = qMax(brightest, qMax(colour.red(), qMax(colour.green(), colour.blue())));
        }
    }
    QVERIFY2(brightest <= 40, qPrintable(QString::number(brightest)));
    QVERIFY(meanLuminance(scene, QRect(0, 561, 1260, 203)) < 12);

    // The no-device panel's backdrop: dark, but lighter than the board beside it.
    const double panel = meanLuminance(scene, QRect(QPoint(430, 90), QPoint(830, 240)));
    // These two strips sit beside the panel over the same rows. QRect(QPoint, QPoint) includes
    // both corners, so the panel region is 401×151 pixels.
    const double left = meanLuminance(scene, QRect(QPoint(370, 90), QPoint(405, 240)));
    const double right = meanLuminance(scene, QRect(QPoint(856, 90), QPoint(890, 240)));
    QVERIFY2(panel < 60, qPrintable(QString::number(panel)));
    // The panel must beat each strip by more than 8 luminance units, not merely be lighter.
    QVERIFY2(panel > left + 8 && panel > right + 8,
             qPrintable(QStringLiteral("%1 %2 %3").arg(panel).arg(left).arg(right)));
    // Its corners are rounded: the very corner shows the board.
    QVERIFY(luminance(scene.pixelColor(415, 72)) < luminance(scene.pixelColor(430, 90)) - 8);

    // A blue glow lights the processor under the panel.
    const QColor chip = scene.pixelColor(630, 408);
    // The sampled pixel must be strongly blue, and its blue must exceed its red by over 60.
    QVERIFY2(chip.blue() > 180 && chip.blue() > chip.red() + 60, qPrintable(chip.name()));
    // The rest of the picture is a dark scene.
    QVERIFY(meanLuminance(scene, QRect(0, 0, 1260, 764)) < 40);
}

// Paints a main window whose style sheet names the background without a suffix. It then compares
// the grab with a direct decode of the same file, pixel for pixel on a sparse grid.
void ResourceBundleTest::styleSheetBackgroundWithoutSuffixPaints()
{
    QMainWindow window;
    window.setObjectName(QStringLiteral("MainWindow"));
    // no-repeat draws the image once at the top left, matching the decoded image at the same
    // coordinates.
    window.setStyleSheet(
        QStringLiteral("#MainWindow{background:url(:/Images/CH_Main) no-repeat;}"));
    window.resize(1260, 764);

    const QImage shown = render(&window);
    const QImage scene =
        QImage(QStringLiteral(":/Images/CH_Main.png")).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), scene.size());
    int differing = 0;
    // Steps of 37 rows and 41 columns give 21 × 31 = 651 samples, and every one must match.
    for (int y = 0; y < scene.height(); y += 37) {
        for (int x = 0; x < scene.width(); x += 41)
            differing += shown.pixel(x, y) != scene.pixel(x, y) ? 1 : 0;
    }
    QCOMPARE(differing, 0);
}

void ResourceBundleTest::imageDecodedAheadIsWhatTheLoaderFinds_data()
{
    QTest::addColumn<QString>("name"); // in the bundle, or (starting with "/") in a scratch folder
    QTest::addColumn<bool>("readable");

    // The background as the window's style sheet names it.
    QTest::newRow("bundle, no suffix") << ":/Images/CH_Main" << true;
    // Named with its suffix, to contrast with the row above.
    QTest::newRow("bundle, suffix") << ":/Images/BTN_Focus.png" << true;
    // Files on disk bring a real time and size into the loader's key.
    QTest::newRow("file, suffix") << "/face.png" << true;
    // Saved below with an explicit format, since the path has no suffix to infer it from.
    QTest::newRow("file, no suffix") << "/face" << true;
    QTest::newRow("missing") << "/none.png" << false;
}

// Puts the path through PixmapPrewarm, then loads it the ordinary way and checks that this load is
// served from the pixmap cache. Names starting with "/" become paths in a fresh temporary folder.
// A readable row first writes a 40×30 PNG there, while the missing row writes nothing.
void ResourceBundleTest::imageDecodedAheadIsWhatTheLoaderFinds()
{
    QFETCH(QString, name);
    QFETCH(bool, readable);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QString path = name;
    if (name.startsWith(QLatin1Char('/'))) {
        path = scratch.path() + name;
        if (readable) {
            QImage face(40, 30, QImage::Format_RGB32);
            face.fill(QColor(10, 200, 30));
            QVERIFY(face.save(path, "PNG"));
        }
    }
    // Clearing the cache removes pixmaps cached by earlier rows, so a hit can only come from this
    // row's install.
    QPixmapCache::clear();
    // The limit is in kilobytes. 8192 KB holds the 1260×764 background at 4 bytes per pixel, about
    // 3.85 MB.
    QPixmapCache::setCacheLimit(8 * 1024);

    PixmapPrewarm prewarm(path);
    const QPixmap installed = prewarm.install();
    // An unreadable path must give a null pixmap, and the cache must hold nothing under the key
    // the loader would look up.
    QCOMPARE(installed.isNull(), !readable);
    if (!readable) {
        QPixmap cached;
        QVERIFY(!QPixmapCache::find(PixmapPrewarm::loaderCacheKey(path), &cached));
        return;
    }
    // Loading the path again hands out the very pixmap decoded ahead: nothing is decoded twice.
    const QPixmap loaded(path);
    // An equal cacheKey means both pixmaps share the same data.
    QCOMPARE(loaded.cacheKey(), installed.cacheKey());
    // The contents must still match a fresh decode of the file, converted to the loaded pixmap's
    // format before comparing.
    QCOMPARE(loaded.toImage(), QImage(path).convertToFormat(loaded.toImage().format()));
}

// Gives the tile the two bundled faces and checks that it takes their size. It then sends an Enter
// event directly and checks that the top-edge middle pixel turns from kSlate to the near-white
// rim.
void ResourceBundleTest::tileButtonWithBuiltInFaces()
{
    QWidget host;
    myPushButton *tile = new myPushButton(&host);
    tile->setStatePixmaps(QStringLiteral(":/Images/BTN_Normal"),
                          QStringLiteral(":/Images/BTN_Focus"),
                          QStringLiteral(":/Images/BTN_Normal"), QString());
    QCOMPARE(tile->size(), QSize(318, 106));
    // The host is sized to the tile so the grab covers the whole face.
    host.resize(tile->size());

    QCOMPARE(render(&host).pixelColor(159, 0), kSlate);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(tile, &enter);
    const QColor rim = render(&host).pixelColor(159, 0);
    QVERIFY2(rim.red() > 180 && rim.green() > 180 && rim.blue() > 180, qPrintable(rim.name()));
}

// Reads the sheet from the bundle and installs it on the whole application. A failed QVERIFY here
// returns only from this helper.
void ResourceBundleTest::applyApplicationStyleSheet()
{
    QFile file(QStringLiteral(":/Images/MainStyle.qss"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromUtf8(file.readAll());
    // Guards against reading an empty or different file.
    QVERIFY(sheet.contains(QLatin1String("#QBtn_RetryLink")));
    qApp->setStyleSheet(sheet);
}

// Captures every message Qt emits while the sheet is applied and the page is polished and painted,
// since both polishing and painting can warn.
void ResourceBundleTest::applicationStyleSheetParses()
{
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    applyApplicationStyleSheet();
    StyledPage styled;
    styled.page.ensurePolished();
    render(&styled.page);
    // The previous handler goes back before the check, so a failing QVERIFY2 cannot leave
    // collectMessage installed for later tests.
    qInstallMessageHandler(previous);
    // A declaration the parser cannot read silently drops every rule after it.
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
}

void ResourceBundleTest::applicationStyleSheetFontsAndColours_data()
{
    // Each row holds an object name on StyledPage and the font pixel size the sheet must give that
    // widget. The last row covers a name that no named rule picks out.
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<int>("pixelSize");

    QTest::newRow("label_supportmodel") << "label_supportmodel" << 18;
    QTest::newRow("label_check_nodevice") << "label_check_nodevice" << 24;
    QTest::newRow("label_nodevice_ties") << "label_nodevice_ties" << 14;
    QTest::newRow("label_nodata") << "label_nodata" << 12;
    QTest::newRow("QBtn_RetryLink") << "QBtn_RetryLink" << 16;
    QTest::newRow("any other widget") << "some_other_label" << 12;
}

// Applies the sheet and polishes one widget, then reads the font and palette that polishing set on
// it.
void ResourceBundleTest::applicationStyleSheetFontsAndColours()
{
    QFETCH(QString, objectName);
    QFETCH(int, pixelSize);

    applyApplicationStyleSheet();
    StyledPage styled;
    QWidget *widget = styled.page.findChild<QWidget *>(objectName);
    QVERIFY(widget);
    widget->ensurePolished();

    QCOMPARE(widget->font().pixelSize(), pixelSize);
    QCOMPARE(widget->font().family(), QStringLiteral("Microsoft YaHei"));
    // The unnamed label's text colour is not checked.
    if (objectName != QLatin1String("some_other_label")) {
        // Push buttons draw their caption with ButtonText, labels with WindowText.
        const QPalette::ColorRole text =
            qobject_cast<QPushButton *>(widget) ? QPalette::ButtonText : QPalette::WindowText;
        QCOMPARE(widget->palette().color(text), QColor(Qt::white));
    }
}

// Reads exact colours from a grab at fixed page coordinates.
void ResourceBundleTest::applicationStyleSheetPaintsPanelControls()
{
    applyApplicationStyleSheet();
    StyledPage styled;
    const QImage page = render(&styled.page);

    // The retry button's face, away from its caption.
    QCOMPARE(page.pixelColor(303, 3), QColor(0x3d, 0x41, 0x49));
    // The detection bar: dark red chunk over a borderless dark groove.
    QCOMPARE(page.pixelColor(205, 69), QColor(0x96, 0x00, 0x1b));
    // (200, 60) is the bar's top-left pixel. Chunk colour there means no border or margin is drawn
    // around the groove.
    QCOMPARE(page.pixelColor(200, 60), QColor(0x96, 0x00, 0x1b));
    QCOMPARE(page.pixelColor(550, 69), QColor(0x2e, 0x2e, 0x2e));
    // (559, 77) is the bar's bottom-right pixel, beyond the chunk, so the groove reaches the edge.
    QCOMPARE(page.pixelColor(559, 77), QColor(0x2e, 0x2e, 0x2e));

    // Under the pointer the retry button lightens.
    styled.page.show();
    // Hover needs a shown, exposed window for the mouse move to reach the button. QTRY_COMPARE
    // keeps re-grabbing until the colour changes or the timeout passes.
    QVERIFY(QTest::qWaitForWindowExposed(&styled.page));
    QTest::mouseMove(styled.retry, QPoint(3, 3));
    QTRY_COMPARE(render(&styled.page).pixelColor(303, 3), QColor(0x76, 0x7b, 0x83));
}

// Shows the page so the scroll areas lay out and reveal their bars. It then checks the bars'
// thickness and the colours along the horizontal bar.
void ResourceBundleTest::applicationStyleSheetScrollBars()
{
    applyApplicationStyleSheet();
    StyledPage styled;
    styled.page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&styled.page));

    QScrollBar *horizontal = styled.area->horizontalScrollBar();
    // Visibility is settled only after layout, so it is polled.
    QTRY_VERIFY(horizontal->isVisible());
    QCOMPARE(horizontal->height(), 4);
    QScrollBar *vertical = styled.tallArea->verticalScrollBar();
    QTRY_VERIFY(vertical->isVisible());
    QCOMPARE(vertical->width(), 4);

    const QImage page = render(&styled.page);
    // This is one pixel below the bar's top, in page coordinates.
    const int barY = horizontal->mapTo(&styled.page, QPoint(0, 0)).y() + 1;
    // The handle starts at the left end (no arrow buttons); the groove shows past it.
    QCOMPARE(page.pixelColor(horizontal->mapTo(&styled.page, QPoint(0, 0)).x() + 10, barY),
             QColor(0x83, 0x83, 0x83));
    // The handle covers the viewport's share of the track, about 500·500/2000 = 125 px, so 300 px
    // in is past it.
    QCOMPARE(page.pixelColor(horizontal->mapTo(&styled.page, QPoint(0, 0)).x() + 300, barY),
             QColor(0x3b, 0x3b, 0x3b));
    // The strip itself is transparent: the black page shows through it.
    QCOMPARE(page.pixelColor(250, 250), QColor(Qt::black));
}

// QTEST_MAIN builds a QApplication, which widgets and pixmaps need. The moc include supplies the
// code for the Q_OBJECT class defined in this file.
QTEST_MAIN(ResourceBundleTest)
#include "tst_resourcebundle.moc"
