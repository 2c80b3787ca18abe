// The image button: what it draws in every state (read back from grab() images), where the
// caption goes, and the signals it adds to QPushButton.
#include "ui/mypushbutton.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Every face and caption colour is distinct and fully opaque, so a pixel's exact colour tells
// which face and which caption state was drawn.
const QSize kFaceSize(200, 80);
const QColor kNormalFace(0, 0, 160);
const QColor kHoverFace(0, 160, 0);
const QColor kSelectedFace(160, 0, 160);
const QColor kSelectedHoverFace(160, 160, 0);
const QColor kNormalText(255, 255, 0);
const QColor kHoverText(0, 255, 255);
const QColor kSelectedText(255, 128, 0);
const QColor kSelectedHoverText(255, 0, 255);
// The style sheet the button gives itself some 200 ms after construction.
const QString kTransparentStyle = QStringLiteral("QPushButton{background:transparent;}");

// A black window with the button at its top-left corner, so that what the button leaves
// unpainted (or paints translucently) is known.
class Host
{
public:
    // The window owns the button as its child; autoFillBackground with a black Window colour gives
    // grab() a known backdrop.
    Host() : button(new myPushButton(&window))
    {
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::black);
        window.setPalette(palette);
    }

    QImage render()
    {
        // Sizing the window to the button limits the image to the button's area, and RGB32 drops
        // alpha so pixels compare with opaque colours.
        window.resize(button->size());
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    void enter()
    {
        // Sending Enter and Leave directly drives the hover state without a real pointer or a
        // shown window.
        QEvent event(QEvent::Enter);
        QCoreApplication::sendEvent(button, &event);
    }

    void leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(button, &event);
    }

    QWidget window;
    myPushButton *button;
};

// Alpha is ignored and each channel may differ by up to tolerance, so near((0,0,81), (0,0,80), 1)
// holds.
bool near(const QColor &actual, const QColor &expected, int tolerance)
{
    return qAbs(actual.red() - expected.red()) <= tolerance &&
           qAbs(actual.green() - expected.green()) <= tolerance &&
           qAbs(actual.blue() - expected.blue()) <= tolerance;
}

// Pixels of (about) one colour: how many, and the rectangle around them.
struct ColourBlob
{
    int count = 0;
    QRect bounds;
};

// Scans every pixel. The bounds start as a null rectangle, so the first hit becomes a 1 x 1
// rectangle and later hits widen it; hits at (2,3) and (5,1) give x 2 to 5, y 1 to 3.
ColourBlob findColour(const QImage &image, const QColor &colour, int tolerance = 0)
{
    ColourBlob blob;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (near(image.pixelColor(x, y), colour, tolerance)) {
                ++blob.count;
                blob.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return blob;
}

void mouse(QWidget *widget, QEvent::Type type, Qt::MouseButton button, const QPointF &local,
           const QPointF &screen)
{
    // A release reports no buttons held, as after a real release, while press and double-click
    // events report the button as still down.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    // The local position also serves as the window position.
    QMouseEvent event(type, local, local, screen, button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// What a real double click delivers to a widget.
void doubleClick(QWidget *widget, Qt::MouseButton button)
{
    // Press, release, double-click, release is the order Qt delivers for two quick clicks; the
    // double-click event stands in for the second press.
    const QPointF local(10, 10);
    const QPointF screen = widget->mapToGlobal(QPoint(10, 10));
    mouse(widget, QEvent::MouseButtonPress, button, local, screen);
    mouse(widget, QEvent::MouseButtonRelease, button, local, screen);
    mouse(widget, QEvent::MouseButtonDblClick, button, local, screen);
    mouse(widget, QEvent::MouseButtonRelease, button, local, screen);
}

} // namespace

// Each private slot is a test case; a slot ending in _data supplies the rows that the slot of the
// same name reads with QFETCH.
class MyPushButtonTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void constructionSetsCursorFlatnessAndCacheLimit();
    void transparentStyleArrivesAfter200ms();
    void defaultFrameCancelsTransparentStyle();
    void setStatePixmapsGivesTheNormalFaceSize();
    void unreadableNormalFaceGivesEmptyButton();

    void statesShowFaceAndCaptionColour_data();
    void statesShowFaceAndCaptionColour();
    void captionPlacement_data();
    void captionPlacement();
    void captionPastTheRightEdgeIsClipped();
    void disabledButtonPaintsAtHalfOpacity();
    void withoutNormalFaceOnlyTheCaptionAreaIsFilled_data();
    void withoutNormalFaceOnlyTheCaptionAreaIsFilled();
    void selectedHoverFaceIsScaledToTheNormalFace_data();
    void selectedHoverFaceIsScaledToTheNormalFace();

    void rightReleaseEmitsRoundedGlobalPositionAndNoClick();
    void leftClickEmitsOnlyClicked();
    void doubleClickSignals();
    void enterSignalAndLook_data();
    void enterSignalAndLook();
    void leaveAlwaysEmitsAndDropsHoverLook();
    void setSelectedSignalsAndCheckedState_data();
    void setSelectedSignalsAndCheckedState();
    void plainButtonDrawsNothingOfItsOwn();

private:
    QString face(const QString &name) const
    {
        return m_faces.filePath(name + QStringLiteral(".png"));
    }
    QString writeFace(const QString &name, const QSize &size, const QColor &colour);
    void giveFaces(myPushButton *button, bool ownSelectedHoverFace = true);

    // Holds every face PNG for the whole run and is removed with the test object.
    QTemporaryDir m_faces;
};

QString MyPushButtonTest::writeFace(const QString &name, const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = face(name);
    // Without the face files no test can run, so a failed save ends the run at once.
    if (!image.save(path))
        qFatal("cannot write a test face");
    return path;
}

// The five face files are written once here and shared by every test.
void MyPushButtonTest::initTestCase()
{
    QVERIFY(m_faces.isValid());
    writeFace(QStringLiteral("normal"), kFaceSize, kNormalFace);
    writeFace(QStringLiteral("hover"), kFaceSize, kHoverFace);
    writeFace(QStringLiteral("selected"), kFaceSize, kSelectedFace);
    writeFace(QStringLiteral("selectedHover"), kFaceSize, kSelectedHoverFace);
    // A face of a different size, used to show that the button takes its size from the normal
    // face.
    writeFace(QStringLiteral("tile"), QSize(318, 106), kNormalFace);
}

void MyPushButtonTest::giveFaces(myPushButton *button, bool ownSelectedHoverFace)
{
    // An empty selected-hover path makes the button fall back to another face, which the data rows
    // below check.
    button->setStatePixmaps(face(QStringLiteral("normal")), face(QStringLiteral("hover")),
                            face(QStringLiteral("selected")),
                            ownSelectedHoverFace ? face(QStringLiteral("selectedHover"))
                                                 : QString());
}

void MyPushButtonTest::constructionSetsCursorFlatnessAndCacheLimit()
{
    // Setting a different limit first proves that the 1 read back below comes from the
    // constructor.
    QPixmapCache::setCacheLimit(10240);
    myPushButton button;
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(button.isFlat());
    QCOMPARE(QPixmapCache::cacheLimit(), 1);
    QCOMPARE(button.itemData, QVariant(0));
    QVERIFY(!button.isSelected());
    QVERIFY(!button.isPlain());
}

void MyPushButtonTest::transparentStyleArrivesAfter200ms()
{
    QElapsedTimer clock;
    clock.start();
    myPushButton button;
    QVERIFY(button.styleSheet().isEmpty());
    // The sheet must be empty right after construction and appear later; the wait allows up to 2
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(button.styleSheet(), kTransparentStyle, 2000);
    // Coarse timers may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 190, qPrintable(QString::number(clock.elapsed())));
}

void MyPushButtonTest::defaultFrameCancelsTransparentStyle()
{
    myPushButton framed;
    framed.setDefaultFrame(true);
    myPushButton unframed;

    // Well after both buttons' timers.
    QTimer later;
    // A precise single-shot timer; wait() on its spy runs the event loop, so both buttons' 200 ms
    // timers fire first.
    later.setSingleShot(true);
    later.setTimerType(Qt::PreciseTimer);
    QSignalSpy passed(&later, &QTimer::timeout);
    later.start(400);
    QVERIFY(passed.wait(3000));

    QCOMPARE(unframed.styleSheet(), kTransparentStyle);
    QVERIFY(framed.styleSheet().isEmpty());
}

void MyPushButtonTest::setStatePixmapsGivesTheNormalFaceSize()
{
    myPushButton button;
    // Starting at 10 x 10 shows that setStatePixmaps sets the size, and equal minimum and maximum
    // sizes fix it.
    button.resize(10, 10);
    giveFaces(&button);
    QCOMPARE(button.size(), kFaceSize);
    QCOMPARE(button.minimumSize(), kFaceSize);
    QCOMPARE(button.maximumSize(), kFaceSize);

    // Given only a normal face, the size still follows that face: 318 x 106.
    button.setStatePixmaps(face(QStringLiteral("tile")), QString(), QString(), QString());
    QCOMPARE(button.size(), QSize(318, 106));
    QCOMPARE(button.maximumSize(), QSize(318, 106));
}

void MyPushButtonTest::unreadableNormalFaceGivesEmptyButton()
{
    myPushButton button;
    button.resize(50, 50);
    // The warning must appear and must mention the missing path; the test fails if it does not.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("cannot load button image.*missing")));
    button.setStatePixmaps(face(QStringLiteral("missing")), face(QStringLiteral("hover")),
                           face(QStringLiteral("selected")), QString());
    // An unreadable normal face shrinks the button to nothing, even though the other faces load.
    QCOMPARE(button.size(), QSize(0, 0));
    QCOMPARE(button.maximumSize(), QSize(0, 0));
}

void MyPushButtonTest::statesShowFaceAndCaptionColour_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("ownText");           // QPushButton text instead of setTexts
    QTest::addColumn<bool>("selectedHoverFile"); // a face file of its own for selected + hovered
    QTest::addColumn<bool>("selectedHoverColour");
    QTest::addColumn<QColor>("face");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<bool>(
        "selectedCaption"); // the long selected caption rather than the short one

    QTest::newRow("normal") << false << false << false << true << true << kNormalFace << kNormalText
                            << false;
    QTest::newRow("hover") << false << true << false << true << true << kHoverFace << kHoverText
                           << false;
    QTest::newRow("selected") << true << false << false << true << true << kSelectedFace
                              << kSelectedText << true;
    QTest::newRow("selected hover") << true << true << false << true << true << kSelectedHoverFace
                                    << kSelectedHoverText << true;
    // Without a selected-hover face the selected face is drawn, yet the caption still takes the
    // selected-hover colour.
    QTest::newRow("selected hover, no face of its own")
        << true << true << false << false << true << kSelectedFace << kSelectedHoverText << true;
    // An invalid QColor for selected hover makes the caption fall back to the hover colour, while
    // the selected-hover face still shows.
    QTest::newRow("selected hover, invalid colour takes the hover colour")
        << true << true << false << true << false << kSelectedHoverFace << kHoverText << true;
    // Text set through QPushButton is the wide caption in every state, so the long-caption check
    // holds even when the button is not selected.
    QTest::newRow("own text, normal")
        << false << false << true << true << true << kNormalFace << kNormalText << true;
    QTest::newRow("own text, hover")
        << false << true << true << true << true << kHoverFace << kHoverText << true;
    QTest::newRow("own text, selected")
        << true << false << true << true << true << kSelectedFace << kSelectedText << true;
    QTest::newRow("own text, selected hover")
        << true << true << true << true << true << kSelectedHoverFace << kSelectedHoverText << true;
}

void MyPushButtonTest::statesShowFaceAndCaptionColour()
{
    QFETCH(bool, selected);
    QFETCH(bool, hovered);
    QFETCH(bool, ownText);
    QFETCH(bool, selectedHoverFile);
    QFETCH(bool, selectedHoverColour);
    QFETCH(QColor, face);
    QFETCH(QColor, text);
    QFETCH(bool, selectedCaption);

    Host host;
    giveFaces(host.button, selectedHoverFile);
    host.button->setStateTextColors(kNormalText, kHoverText, kSelectedText,
                                    selectedHoverColour ? kSelectedHoverText : QColor());
    host.button->setFontPixelSize(30);
    // The two captions differ in width, so the image tells which one was drawn.
    if (ownText)
        host.button->setText(QStringLiteral("HHHHHH"));
    else
        host.button->setTexts(QStringLiteral("II"), QStringLiteral("HHHHHH"));
    // Hover is entered before selection, and setSelected gets false so that mouseEntered is not
    // emitted.
    if (hovered)
        host.enter();
    host.button->setSelected(selected, false);

    const QImage image = host.render();
    // Both corners, (3,3) and (197,77), show the face, so it covers the whole 200 x 80 button.
    QCOMPARE(image.pixelColor(3, 3), face);
    QCOMPARE(image.pixelColor(kFaceSize.width() - 3, kFaceSize.height() - 3), face);
    const ColourBlob caption = findColour(image, text);
    // More than 30 pixels of the exact colour means a caption was drawn. At 30 px, the 100 and 40
    // px width limits separate the six-letter caption from the two-letter one.
    QVERIFY2(caption.count > 30, qPrintable(QString::number(caption.count)));
    if (selectedCaption)
        QVERIFY2(caption.bounds.width() > 100, qPrintable(QString::number(caption.bounds.width())));
    else
        QVERIFY2(caption.bounds.width() < 40, qPrintable(QString::number(caption.bounds.width())));
    // Exactly one state is drawn: no other caption colour shows.
    for (const QColor &other : {kNormalText, kHoverText, kSelectedText, kSelectedHoverText}) {
        if (other != text)
            QCOMPARE(findColour(image, other).count, 0);
    }
}

void MyPushButtonTest::captionPlacement_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("leftAligned");
    QTest::addColumn<int>("textLeft");
    QTest::addColumn<int>("textTop");
    QTest::addColumn<int>("rightInset");
    QTest::addColumn<int>("textHeight");
    QTest::addColumn<QString>("subText");
    QTest::addColumn<int>("centreX"); // -1: not checked
    QTest::addColumn<int>("centreY");
    QTest::addColumn<int>("left"); // -1: not checked

    // The tile face is 318 x 106; the caption area runs from 0 to 317 and from 0 to 106.
    const QString h = QStringLiteral("HHHH");
    // Centred in the area, the ink centre lands at 318 / 2 = 159 and 106 / 2 = 53.
    QTest::newRow("centred") << h << false << 0 << 0 << 0 << 0 << QString() << 159 << 53 << -1;
    QTest::newRow("left aligned") << h << true << 0 << 0 << 0 << 0 << QString() << -1 << 53 << 0;
    QTest::newRow("left aligned from textLeft")
        << h << true << 20 << 0 << 0 << 0 << QString() << -1 << 53 << 20;
    // textLeft 40 shifts the whole area right, so the centre moves to 40 + 159 = 199.
    QTest::newRow("textLeft moves the centred caption")
        << h << false << 40 << 0 << 0 << 0 << QString() << 199 << 53 << -1;
    // An inset of 100 leaves 218 columns, centred at 109.
    QTest::newRow("right inset") << h << false << 0 << 0 << 100 << 0 << QString() << 109 << 53
                                 << -1;
    // textTop 10 starts the area at row 20, twice the value, leaving rows 20 to 106, whose centre
    // is 63.
    QTest::newRow("textTop counts twice")
        << h << false << 0 << 10 << 0 << 0 << QString() << 159 << 63 << -1;
    // A text height of 70 centres the caption at row 35.
    QTest::newRow("textHeight") << h << false << 0 << 0 << 0 << 70 << QString() << 159 << 35 << -1;
    // A sub caption limits the caption to the upper half, 106 / 2 = 53 rows, centred at 26.
    QTest::newRow("subCaption: upper half")
        << h << false << 0 << 0 << 0 << 0 << QStringLiteral("sub") << 159 << 26 << -1;
    // With a sub caption, the text height of 60 halves to 30, centred at 15.
    QTest::newRow("subCaption halves textHeight")
        << h << false << 0 << 0 << 0 << 60 << QStringLiteral("sub") << 159 << 15 << -1;
}

void MyPushButtonTest::captionPlacement()
{
    QFETCH(QString, caption);
    QFETCH(bool, leftAligned);
    QFETCH(int, textLeft);
    QFETCH(int, textTop);
    QFETCH(int, rightInset);
    QFETCH(int, textHeight);
    QFETCH(QString, subText);
    QFETCH(int, centreX);
    QFETCH(int, centreY);
    QFETCH(int, left);

    // Every setter runs in every row; a row that does not test a feature passes 0 or an empty
    // string for it.
    Host host;
    host.button->setStatePixmaps(face(QStringLiteral("tile")), QString(), QString(), QString());
    host.button->setFontPixelSize(30);
    host.button->setTexts(caption, QString());
    if (leftAligned)
        host.button->setTextLeftAligned();
    host.button->setTextLeft(textLeft);
    host.button->setTextTop(textTop);
    host.button->setTextRightInset(rightInset);
    host.button->setTextHeight(textHeight);
    host.button->setSubText(subText);

    // The default caption colour is white.
    const ColourBlob text = findColour(host.render(), Qt::white);
    QVERIFY2(text.count > 30, qPrintable(QString::number(text.count)));
    const QPoint centre = text.bounds.center();
    const QString where = QStringLiteral("caption at %1,%2 %3x%4")
                              .arg(text.bounds.x())
                              .arg(text.bounds.y())
                              .arg(text.bounds.width())
                              .arg(text.bounds.height());
    // Glyph side bearings and the line's ascent and descent shift the ink a little.
    constexpr int kSlack = 4;
    // A -1 in the data skips that check, so left-aligned rows check the left edge instead of the
    // horizontal centre.
    if (centreX >= 0)
        QVERIFY2(qAbs(centre.x() - centreX) <= kSlack, qPrintable(where));
    QVERIFY2(qAbs(centre.y() - centreY) <= kSlack, qPrintable(where));
    // The left edge may sit up to kSlack px right of the expected column, but never left of it.
    if (left >= 0)
        QVERIFY2(text.bounds.left() >= left && text.bounds.left() <= left + kSlack,
                 qPrintable(where));
}

void MyPushButtonTest::captionPastTheRightEdgeIsClipped()
{
    Host host;
    host.button->setStatePixmaps(face(QStringLiteral("tile")), QString(), QString(), QString());
    host.button->setFontPixelSize(30);
    host.button->setTextLeft(145);
    // Solid blocks, so that every column the caption covers has ink.
    host.button->setTexts(QString(12, QChar(0x2588)), QString());

    const QImage image = host.render();
    const ColourBlob text = findColour(image, Qt::white);
    // The caption area runs from 145 to 462: centred in it, the caption starts right of 145 and
    // would end far beyond the button's last column, 317.
    QVERIFY2(text.bounds.left() > 145, qPrintable(QString::number(text.bounds.left())));
    // Clipping at the widget's edge makes 317 the rightmost column with ink.
    QCOMPARE(text.bounds.right(), 317);
    int inkInLastColumn = 0;
    for (int y = 0; y < image.height(); ++y)
        inkInLastColumn += image.pixelColor(317, y) == QColor(Qt::white) ? 1 : 0;
    // More than 15 white pixels in that column show that the glyphs run through the edge, rather
    // than a few stray pixels ending there.
    QVERIFY2(inkInLastColumn > 15, qPrintable(QString::number(inkInLastColumn)));
}

void MyPushButtonTest::disabledButtonPaintsAtHalfOpacity()
{
    Host host;
    giveFaces(host.button);
    host.button->setFontPixelSize(30);
    host.button->setTexts(QStringLiteral("HHHH"), QString());
    // Disabling alone switches to half-opacity drawing, with the faces and caption unchanged.
    host.button->setEnabled(false);

    const QImage image = host.render();
    // Half of the face over the black window, then half of the white caption over that.
    QVERIFY(near(image.pixelColor(3, 3), QColor(0, 0, 80), 1));
    // Half of (0,0,160) over black is (0,0,80); white at half over that is (127.5,127.5,167.5),
    // read back as about (128,128,168), hence the tolerance of 2.
    QVERIFY(findColour(image, QColor(128, 128, 168), 2).count > 30);
    // Neither full-strength white nor the undimmed face may remain anywhere.
    QCOMPARE(findColour(image, Qt::white).count, 0);
    QCOMPARE(findColour(image, kNormalFace).count, 0);
}

void MyPushButtonTest::withoutNormalFaceOnlyTheCaptionAreaIsFilled_data()
{
    QTest::addColumn<QString>("subText");
    QTest::addColumn<int>("textTop");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("lastRow");

    // The button is 100 x 40.
    QTest::newRow("whole button") << QString() << 0 << 0 << 39;
    // A sub caption limits the fill to the upper half, rows 0 to 20.
    QTest::newRow("subCaption: upper half") << QStringLiteral("sub") << 0 << 0 << 20;
    // textTop 5 starts the fill at row 10, twice the value, as in captionPlacement.
    QTest::newRow("textTop") << QString() << 5 << 10 << 39;
}

void MyPushButtonTest::withoutNormalFaceOnlyTheCaptionAreaIsFilled()
{
    QFETCH(QString, subText);
    QFETCH(int, textTop);
    QFETCH(int, firstRow);
    QFETCH(int, lastRow);

    // The button's own Window colour differs from the host's black, so the image shows exactly
    // where the button fills its caption area without a normal face.
    const QColor windowColour(0, 128, 255);
    Host host;
    QPalette palette = host.button->palette();
    palette.setColor(QPalette::Window, windowColour);
    host.button->setPalette(palette);
    // With no faces, the size is set by hand.
    host.button->resize(100, 40);
    host.button->setTexts(QStringLiteral("HHHH"), QString());
    host.button->setSubText(subText);
    host.button->setTextTop(textTop);

    const QImage image = host.render();
    const ColourBlob filled = findColour(image, windowColour);
    // Bounds and count together demand a solid rectangle: 100 columns times each row from firstRow
    // to lastRow, e.g. 100 x 40 = 4000 for the whole button.
    QCOMPARE(filled.bounds, QRect(QPoint(0, firstRow), QPoint(99, lastRow)));
    QCOMPARE(filled.count, 100 * (lastRow - firstRow + 1));
    // No caption over the fill.
    QCOMPARE(findColour(image, Qt::white).count, 0);
}

void MyPushButtonTest::selectedHoverFaceIsScaledToTheNormalFace_data()
{
    QTest::addColumn<QSize>("fileSize");
    QTest::addColumn<QPoint>("inside");
    QTest::addColumn<QPoint>("outside");

    // The normal face is 200 x 80: a square fits as 80 x 80, a 4:1 strip as 200 x 50.
    QTest::newRow("small square") << QSize(50, 50) << QPoint(75, 75) << QPoint(85, 40);
    QTest::newRow("large square") << QSize(400, 400) << QPoint(75, 75) << QPoint(85, 40);
    // The 400 x 100 strip scales to 200 x 50, so (195,45) is inside and (100,55) is below it.
    QTest::newRow("wide strip") << QSize(400, 100) << QPoint(195, 45) << QPoint(100, 55);
}

void MyPushButtonTest::selectedHoverFaceIsScaledToTheNormalFace()
{
    QFETCH(QSize, fileSize);
    QFETCH(QPoint, inside);
    QFETCH(QPoint, outside);

    // Each row writes its own size under the same name, replacing the previous row's file.
    const QString odd = writeFace(QStringLiteral("odd"), fileSize, kSelectedHoverFace);
    Host host;
    host.button->setStatePixmaps(face(QStringLiteral("normal")), face(QStringLiteral("hover")),
                                 face(QStringLiteral("selected")), odd);
    host.enter();
    host.button->setSelected(true, false);

    const QImage image = host.render();
    // The odd-sized face leaves the button size alone; the part it does not cover shows the black
    // window.
    QCOMPARE(host.button->size(), kFaceSize);
    QCOMPARE(image.pixelColor(inside), kSelectedHoverFace);
    QCOMPARE(image.pixelColor(outside), QColor(Qt::black));
}

void MyPushButtonTest::rightReleaseEmitsRoundedGlobalPositionAndNoClick()
{
    myPushButton button;
    button.resize(100, 40);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QSignalSpy right(&button, &myPushButton::rightButtonClicked);

    // Fractional positions show that the global position is rounded: 110.6 gives 111 and 220.4
    // gives 220.
    mouse(&button, QEvent::MouseButtonPress, Qt::RightButton, QPointF(10.4, 5.6),
          QPointF(110.6, 220.4));
    mouse(&button, QEvent::MouseButtonRelease, Qt::RightButton, QPointF(10.4, 5.6),
          QPointF(110.6, 220.4));
    QCOMPARE(right.count(), 1);
    QCOMPARE(right.at(0).at(0).toPoint(), QPoint(111, 220));

    // A real QTest click reports the global position of the click point.
    QTest::mouseClick(&button, Qt::RightButton, Qt::NoModifier, QPoint(30, 20));
    QCOMPARE(right.count(), 2);
    QCOMPARE(right.at(1).at(0).toPoint(), button.mapToGlobal(QPoint(30, 20)));
    // Neither right-button click emits clicked.
    QCOMPARE(clicked.count(), 0);
}

void MyPushButtonTest::leftClickEmitsOnlyClicked()
{
    myPushButton button;
    button.resize(100, 40);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QSignalSpy right(&button, &myPushButton::rightButtonClicked);
    QSignalSpy twice(&button, &myPushButton::doubleClicked);

    // Without a position, QTest::mouseClick clicks at the widget's centre.
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(right.count(), 0);
    QCOMPARE(twice.count(), 0);
}

void MyPushButtonTest::doubleClickSignals()
{
    myPushButton button;
    button.resize(100, 40);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QSignalSpy right(&button, &myPushButton::rightButtonClicked);
    QSignalSpy twice(&button, &myPushButton::doubleClicked);

    doubleClick(&button, Qt::LeftButton);
    QCOMPARE(twice.count(), 1);
    // The double click counts as a second press, so its release clicks again.
    QCOMPARE(clicked.count(), 2);

    // A right double click emits no doubleClicked; each of its two releases emits
    // rightButtonClicked, and clicked stays at 2.
    doubleClick(&button, Qt::RightButton);
    QCOMPARE(twice.count(), 1);
    QCOMPARE(right.count(), 2);
    QCOMPARE(clicked.count(), 2);
}

void MyPushButtonTest::enterSignalAndLook_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<int>("entered");
    QTest::addColumn<QColor>("faceAfterEnter");

    // A disabled button shows the face at half opacity, (0,0,80), whether or not the pointer
    // entered; the quiet flag silences mouseEntered only while the button is disabled.
    QTest::newRow("enabled") << true << false << 1 << kHoverFace;
    QTest::newRow("enabled, quiet flag has no effect") << true << true << 1 << kHoverFace;
    QTest::newRow("disabled") << false << false << 1 << QColor(0, 0, 80);
    QTest::newRow("disabled and quiet") << false << true << 0 << QColor(0, 0, 80);
}

void MyPushButtonTest::enterSignalAndLook()
{
    QFETCH(bool, enabled);
    QFETCH(bool, quiet);
    QFETCH(int, entered);
    QFETCH(QColor, faceAfterEnter);

    Host host;
    giveFaces(host.button);
    host.button->setEnabled(enabled);
    host.button->setQuietWhenDisabled(quiet);
    QSignalSpy enteredSpy(host.button, &myPushButton::mouseEntered);

    host.enter();
    QCOMPARE(enteredSpy.count(), entered);
    // A tolerance of 1 absorbs the rounding of the half-opacity colour.
    QVERIFY(near(host.render().pixelColor(3, 3), faceAfterEnter, 1));

    // A pointer that entered while disabled left no hover behind.
    host.button->setEnabled(true);
    if (!enabled)
        QCOMPARE(host.render().pixelColor(3, 3), kNormalFace);
}

void MyPushButtonTest::leaveAlwaysEmitsAndDropsHoverLook()
{
    Host host;
    giveFaces(host.button);
    // The quiet flag is set to show that it does not silence mouseLeaved, even while the button is
    // disabled.
    host.button->setQuietWhenDisabled(true);
    QSignalSpy left(host.button, &myPushButton::mouseLeaved);

    host.enter();
    QCOMPARE(host.render().pixelColor(3, 3), kHoverFace);
    host.leave();
    QCOMPARE(left.count(), 1);
    QCOMPARE(host.render().pixelColor(3, 3), kNormalFace);

    // Leaving a disabled button still emits.
    host.button->setEnabled(false);
    host.leave();
    QCOMPARE(left.count(), 2);
}

void MyPushButtonTest::setSelectedSignalsAndCheckedState_data()
{
    QTest::addColumn<bool>("initially");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<int>("entered");
    QTest::addColumn<bool>("checked");

    // With notify set, mouseEntered is emitted on each call, whether selection turns on, turns off
    // or stays the same; checked follows selection only on a checkable button.
    QTest::newRow("select, notify") << false << true << true << false << 1 << false;
    QTest::newRow("select, quiet") << false << true << false << false << 0 << false;
    QTest::newRow("already selected, notify still emits")
        << true << true << true << false << 1 << false;
    QTest::newRow("deselect, notify") << true << false << true << false << 1 << false;
    QTest::newRow("checkable follows") << false << true << false << true << 0 << true;
    QTest::newRow("checkable follows back") << true << false << false << true << 0 << false;
}

void MyPushButtonTest::setSelectedSignalsAndCheckedState()
{
    QFETCH(bool, initially);
    QFETCH(bool, on);
    QFETCH(bool, notify);
    QFETCH(bool, checkable);
    QFETCH(int, entered);
    QFETCH(bool, checked);

    Host host;
    giveFaces(host.button);
    host.button->setCheckable(checkable);
    // The starting selection is set quietly before the spy attaches, so only the call under test
    // is counted.
    host.button->setSelected(initially, false);
    QSignalSpy enteredSpy(host.button, &myPushButton::mouseEntered);

    host.button->setSelected(on, notify);
    QCOMPARE(enteredSpy.count(), entered);
    QCOMPARE(host.button->isSelected(), on);
    QCOMPARE(host.button->isChecked(), checked);
    // The face shows the new selection, with no hover.
    QCOMPARE(host.render().pixelColor(3, 3), on ? kSelectedFace : kNormalFace);
}

void MyPushButtonTest::plainButtonDrawsNothingOfItsOwn()
{
    Host host;
    giveFaces(host.button);
    host.button->setTexts(QStringLiteral("HHHH"), QString());

    // Plain mode disables the button, brings back the arrow cursor and sets a borderless,
    // transparent style sheet.
    host.button->setPlain(true);
    QVERIFY(host.button->isPlain());
    QVERIFY(!host.button->isEnabled());
    QCOMPARE(host.button->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(host.button->styleSheet(), QStringLiteral("background:transparent;border:none;"));
    QImage image = host.render();
    // A tolerance of 100 also catches the face dimmed to (0,0,80), so the face is not drawn at any
    // strength.
    QCOMPARE(findColour(image, kNormalFace, 100).count, 0);
    QCOMPARE(findColour(image, Qt::white).count, 0);

    // Leaving plain mode re-enables the button and restores the cursor and face, while the plain
    // style sheet stays.
    host.button->setPlain(false);
    QVERIFY(!host.button->isPlain());
    QVERIFY(host.button->isEnabled());
    QCOMPARE(host.button->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(host.button->styleSheet(), QStringLiteral("background:transparent;border:none;"));
    image = host.render();
    QCOMPARE(image.pixelColor(3, 3), kNormalFace);
}

// Creates the application object the widget tests need and runs each private slot in order.
QTEST_MAIN(MyPushButtonTest)
#include "tst_mypushbutton.moc"
