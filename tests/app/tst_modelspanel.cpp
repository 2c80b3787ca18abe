// The models strip: which catalogue it shows (fresh or cached), the cache it keeps, the tiles and
// their covers, the tile click and the wheel.
#include "app/cataloguecache.h"
#include "app/coverimages.h"
#include "app/modelspanel.h"
#include "common/appglobals.h"
#include "device/deviceidentity.h"
#include "device/modellist.h"
#include "online/checkupgrade.h"
#include "tests/support/servicestandin.h"
#include "ui/mypushbutton.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QJsonObject model(const QString &name, const QJsonArray &covers = {})
{
    QJsonObject entry{{QStringLiteral("macName"), name},
                      {QStringLiteral("mcuVersion"), name + QStringLiteral("V1")},
                      {QStringLiteral("pcUrl"), QStringLiteral("https://h/") + name}};
    if (!covers.isEmpty())
        entry.insert(QStringLiteral("pcCoverUrl"), covers);
    return entry;
}

// Opens the settings store, keyed by product name and "jsondata", that holds the catalogue cache's
// datalist and md5sum values. init clears it, so no test starts with a cached catalogue.
QSettings jsondata()
{
    return QSettings(AppGlobals::productName(), QStringLiteral("jsondata"));
}

// The strip as the main window lays it out, without the window.
struct Strip
{
    // Parent of the scroll area. It is also passed to the panel twice, so destroying a Strip takes
    // the whole strip down with it.
    QWidget window;
    QScrollArea *area = new QScrollArea(&window);
    // Created without a parent; setWidget on the scroll area reparents it, after which the scroll
    // area owns it.
    QWidget *contents = new QWidget;
    // Child of contents. The panel hides it when a catalogue has tiles and shows it when the
    // catalogue is empty.
    QLabel *noData = new QLabel(QStringLiteral("无数据"), contents);
    // Every address handed to the fetcher, in call order, so tests count fetches without asking
    // the service.
    QStringList fetched;
    ModelsPanel *panel = nullptr;

    // Without a fetcher argument, every request returns -1 and writes no file.
    explicit Strip(
        const QString &imageFolder,
        CoverImages::Fetcher fetch = [](const QString &, const QString &) { return -1; })
    {
        // Places the area at (20,625) with size 1221 by 111. The window is resized to 1260 by 764
        // below, so the area ends at x 1241 and y 736, inside the window.
        area->setGeometry(20, 625, 1221, 111);
        area->setWidget(contents);
        area->setWidgetResizable(true);
        // Records the address, then delegates. Capturing this is sound only because Strip holds a
        // QWidget and so cannot be copied or moved away from the panel that calls the lambda.
        auto counting = [this, fetch](const QString &address, const QString &file) {
            fetched << address;
            return fetch(address, file);
        };
        // CoverImages gets the image folder and the counting fetcher, so every cover fetch the
        // panel starts passes through fetched.
        panel = new ModelsPanel(area, contents, noData, &window, CoverImages(imageFolder, counting),
                                &window);
        window.resize(1260, 764);
    }
};

} // namespace

// Each private slot is run by QTEST_MAIN as a test; a slot ending in _data supplies rows to the
// slot of the same name without the suffix.
class ModelsPanelTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void catalogueChoice_data();
    void catalogueChoice();
    void cacheWrittenOnlyOnChange();
    void tilesFollowTheCatalogue();
    void rebuiltStripHoldsOneTilePerModel();
    void emptyCatalogueShowsNoData();
    void listIsCompleteBeforeAnyCoverIsFetched();
    void coversFetchedOnceAndReused();
    void coverFailuresFallBackToBuiltInFaces_data();
    void coverFailuresFallBackToBuiltInFaces();
    void coversNoModelNamesAreRemoved();
    void tileClickOpensTheDemoLater();
    void longNamesAreElidedOnTheTile_data();
    void longNamesAreElidedOnTheTile();
    void wheelMovesTheFocusedStrip();
    void manyModels();
    void firstPaintShowsTheTilesInViewWhereTheyStay();

private:
    // Started once in initTestCase and shared by all tests; init clears its request log and
    // configured faults before each test.
    ServiceStandIn m_service;
    // Used as the cover image folder by every Strip; init empties and recreates it.
    QTemporaryDir m_images;
};

void ModelsPanelTest::initTestCase()
{
    // Fails the whole run with the service's own error text if it cannot start.
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    m_service.exportEnvironment();
}

// Runs before every test function and every data row, so cache, global model list, image folder
// and service state never leak between them.
void ModelsPanelTest::init()
{
    jsondata().clear();
    ModelList::Clear();
    // removeRecursively deletes the folder itself as well as its contents, which is why mkpath
    // recreates it on the next line.
    QDir(m_images.path()).removeRecursively();
    QDir().mkpath(m_images.path());
    m_service.clearRequests();
    m_service.clearFaults();
}

void ModelsPanelTest::catalogueChoice_data()
{
    // fresh is the service's catalogue, hadData whether the service answered, cached the stored
    // datalist text, expected the chosen macNames, fromCache whether the choice came from the
    // store.
    QTest::addColumn<QJsonArray>("fresh");
    QTest::addColumn<bool>("hadData");
    QTest::addColumn<QString>("cached");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("fromCache");

    const QJsonArray two{model(QStringLiteral("A")), model(QStringLiteral("B"))};
    const QString cachedOne = QStringLiteral("[{\"macName\":\"C\"}]");
    QTest::newRow("fresh catalogue wins over cache")
        << two << true << cachedOne << QStringList{QStringLiteral("A"), QStringLiteral("B")}
        << false;
    // A service that gave no data falls back to the cache, here the single model "C".
    QTest::newRow("service gave no data: cache")
        << QJsonArray() << false << cachedOne << QStringList{QStringLiteral("C")} << true;
    // An answering service with an empty catalogue is taken at its word: the cache is ignored and
    // the list is empty.
    QTest::newRow("service said no models: no cache")
        << QJsonArray() << true << cachedOne << QStringList() << false;
    QTest::newRow("offline without cache")
        << QJsonArray() << false << QString() << QStringList() << true;
    // Truncated JSON. Its md5sum is written from the same text below, so the empty result comes
    // from parsing, not from a digest mismatch.
    QTest::newRow("cache that does not parse")
        << QJsonArray() << false << QStringLiteral("[{\"macName\":") << QStringList() << true;
}

void ModelsPanelTest::catalogueChoice()
{
    QFETCH(QJsonArray, fresh);
    QFETCH(bool, hadData);
    QFETCH(QString, cached);
    QFETCH(QStringList, expected);
    QFETCH(bool, fromCache);
    // Seeds the store only for rows that have cached text, writing datalist together with the
    // digest of its exact UTF-8 bytes so the stored pair is consistent.
    if (!cached.isEmpty()) {
        QSettings s = jsondata();
        s.setValue(QStringLiteral("datalist"), cached);
        s.setValue(QStringLiteral("md5sum"), CatalogueCache::digestOf(cached.toUtf8()));
    }
    const CatalogueCache::Choice choice = CatalogueCache::choose(fresh, hadData);
    QStringList names;
    // A missing macName or a non-object entry yields an empty string here.
    for (const QJsonValue &v : choice.models)
        names << v.toObject().value(QStringLiteral("macName")).toString();
    QCOMPARE(names, expected);
    QCOMPARE(choice.fromCache, fromCache);
    // A cached choice keeps the stored digest, so nothing is rewritten from it.
    if (fromCache)
        QCOMPARE(choice.digest, choice.storedDigest);
}

void ModelsPanelTest::cacheWrittenOnlyOnChange()
{
    const QJsonArray catalogue{model(QStringLiteral("A"))};
    Strip first(m_images.path() + QLatin1Char('/'));
    // Building a panel stores the catalogue. The expected text is compact JSON with keys in sorted
    // order (macName, mcuVersion, pcUrl), as QJsonObject keeps them.
    first.panel->build(CatalogueCache::choose(catalogue, true));
    QCOMPARE(
        jsondata().value(QStringLiteral("datalist")).toString(),
        QStringLiteral("[{\"macName\":\"A\",\"mcuVersion\":\"AV1\",\"pcUrl\":\"https://h/A\"}]"));
    const QString digest = jsondata().value(QStringLiteral("md5sum")).toString();
    // The stored md5sum must be the digest of the stored datalist text itself.
    QCOMPARE(digest, CatalogueCache::digestOf(
                         jsondata().value(QStringLiteral("datalist")).toString().toUtf8()));

    // Same catalogue again: the store is not written (a marker value survives a rewrite check).
    jsondata().setValue(QStringLiteral("datalist"), QStringLiteral("marker"));
    // md5sum is left intact while datalist is overwritten. storeIfChanged still refuses to write,
    // which shows it compares digests rather than the stored text.
    QVERIFY(!CatalogueCache::storeIfChanged(CatalogueCache::choose(catalogue, true)));
    QCOMPARE(jsondata().value(QStringLiteral("datalist")).toString(), QStringLiteral("marker"));

    // Any change rewrites both values.
    const QJsonArray changed{model(QStringLiteral("A")), model(QStringLiteral("B"))};
    // Adding "B" changes the digest, so this call returns true and both values are replaced.
    QVERIFY(CatalogueCache::storeIfChanged(CatalogueCache::choose(changed, true)));
    QVERIFY(jsondata().value(QStringLiteral("md5sum")).toString() != digest);
    QVERIFY(
        jsondata().value(QStringLiteral("datalist")).toString().contains(QLatin1String("\"B\"")));
}

void ModelsPanelTest::tilesFollowTheCatalogue()
{
    // Five values, of which only three are objects: 42 and the bare string are not entries, while
    // the object with only mcuVersion is kept with an empty name.
    const QJsonArray catalogue{model(QStringLiteral("DSP-408")), QJsonValue(42),
                               QJsonValue(QStringLiteral("not an entry")),
                               QJsonObject{{QStringLiteral("mcuVersion"), QStringLiteral("X")}},
                               model(QStringLiteral("AMP 4X"))};
    Strip strip(m_images.path() + QLatin1Char('/'));
    // Connected before build because the signal is counted right after it returns.
    QSignalSpy ready(strip.panel, &ModelsPanel::catalogueReady);
    strip.panel->build(CatalogueCache::choose(catalogue, true));

    QCOMPARE(ready.count(), 1);
    QVERIFY(strip.noData->isHidden());
    const QList<myPushButton *> tiles = strip.panel->tiles();
    QCOMPARE(tiles.size(), 3); // the two non-objects are skipped, the field-less object is not
    QCOMPARE(ModelList::Count(), 3);
    const QStringList names{QStringLiteral("DSP-408"), QString(), QStringLiteral("AMP 4X")};
    for (int i = 0; i < tiles.size(); ++i) {
        // itemData is the tile's position among the kept entries, not in the raw array. For
        // example, "AMP 4X" sits at array index 4 but gets 2.
        QCOMPARE(tiles.at(i)->itemData.toInt(), i);
        QCOMPARE(ModelList::At(i).macName, names.at(i));
        QCOMPARE(tiles.at(i)->accessibleName(), names.at(i));
        QCOMPARE(tiles.at(i)->size(), QSize(318, 106)); // built-in face without covers
        QCOMPARE(tiles.at(i)->parentWidget(), strip.contents);
    }
    auto *layout = qobject_cast<QBoxLayout *>(strip.contents->layout());
    QVERIFY(layout);
    // The tiles sit 50 pixels apart with a 10-pixel bottom margin.
    QCOMPARE(layout->spacing(), 50);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 10));
    // No entry names a cover, so the fetcher is never called.
    QVERIFY(strip.fetched.isEmpty());
}

void ModelsPanelTest::rebuiltStripHoldsOneTilePerModel()
{
    // Covers already in the image folder: no fetch, and their tiles draw the name left-aligned.
    QImage cover(318, 106, QImage::Format_RGB32);
    cover.fill(Qt::darkBlue);
    QVERIFY(cover.save(m_images.filePath(QStringLiteral("c.png"))));
    const QJsonArray withCover{QStringLiteral("https://h/c.png")};
    Strip strip(m_images.path() + QLatin1Char('/'));
    QList<myPushButton *> created;
    QList<myPushButton *> dropped;
    // Records every tile the panel creates or drops, across both builds below.
    connect(strip.panel, &ModelsPanel::tileCreated, this,
            [&created](myPushButton *tile) { created << tile; });
    connect(strip.panel, &ModelsPanel::tileDropped, this,
            [&dropped](myPushButton *tile) { dropped << tile; });
    strip.panel->build(CatalogueCache::choose(
        {model(QStringLiteral("A"), withCover), model(QStringLiteral("B")),
         model(QStringLiteral("C"), withCover)},
        true));
    const QList<myPushButton *> first = strip.panel->tiles();
    QCOMPARE(first.size(), 3);
    // The first build creates exactly its three tiles, in catalogue order.
    QCOMPARE(created, first);

    // A second catalogue: two models, both with covers.
    strip.panel->build(CatalogueCache::choose(
        {model(QStringLiteral("X"), withCover), model(QStringLiteral("Y"), withCover)}, true));
    // Flushes deferred deletions, so any tile removed with deleteLater is gone before children are
    // counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QList<myPushButton *> tiles = strip.panel->tiles();
    QCOMPARE(tiles.size(), 2);
    QCOMPARE(strip.contents->findChildren<myPushButton *>().size(), 2);
    QCOMPARE(strip.contents->layout()->count(), 2);
    // The first tile keeps serving; the second, centred for a model without cover, is replaced.
    QCOMPARE(tiles.at(0), first.at(0));
    QVERIFY(tiles.at(1) != first.at(1));
    QCOMPARE(created.size(), 4);
    QCOMPARE(created.last(), tiles.at(1));
    QCOMPARE(dropped, (QList<myPushButton *>{first.at(1), first.at(2)}));
    const QStringList names{QStringLiteral("X"), QStringLiteral("Y")};
    for (int i = 0; i < tiles.size(); ++i) {
        QCOMPARE(tiles.at(i)->itemData.toInt(), i);
        QCOMPARE(tiles.at(i)->accessibleName(), names.at(i));
        QCOMPARE(tiles.at(i)->size(), QSize(318, 106));
        QCOMPARE(ModelList::At(i).macName, names.at(i));
    }
}

void ModelsPanelTest::emptyCatalogueShowsNoData()
{
    Strip strip(m_images.path() + QLatin1Char('/'));
    QSignalSpy empty(strip.panel, &ModelsPanel::catalogueEmpty);
    QSignalSpy ready(strip.panel, &ModelsPanel::catalogueReady);
    // isVisible needs every ancestor shown, so the window is shown before the build.
    strip.window.show();
    // With the cache cleared by init and no service data, choose yields nothing.
    strip.panel->build(CatalogueCache::choose(QJsonArray(), false));
    QCOMPARE(empty.count(), 1);
    QCOMPARE(ready.count(), 0);
    QVERIFY(strip.noData->isVisible());
    QVERIFY(strip.panel->tiles().isEmpty());
}

void ModelsPanelTest::listIsCompleteBeforeAnyCoverIsFetched()
{
    const QJsonArray catalogue{model(QStringLiteral("A"), {QStringLiteral("https://h/a.png")}),
                               model(QStringLiteral("B"), {QStringLiteral("https://h/b.png")}),
                               model(QStringLiteral("C"), {QStringLiteral("https://h/c.png")})};
    QList<int> countsSeen;
    // Records the model count at each fetch. {3,3,3} shows one fetch per model, each after all
    // three models were listed.
    Strip strip(m_images.path() + QLatin1Char('/'),
                [&countsSeen](const QString &, const QString &) {
                    countsSeen << ModelList::Count();
                    return -1;
                });
    strip.panel->build(CatalogueCache::choose(catalogue, true));
    QCOMPARE(countsSeen, (QList<int>{3, 3, 3}));
}

void ModelsPanelTest::coversFetchedOnceAndReused()
{
    // A 2 by 1 PNG served at two paths. A names both, B only n.png, so n.png is named twice.
    QImage image(2, 1, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(image.save(&buffer, "PNG"));
    QVERIFY(m_service.putFile(QStringLiteral("covers/n.png"), png));
    QVERIFY(m_service.putFile(QStringLiteral("covers/h.png"), png));
    const QJsonArray both{m_service.url(QStringLiteral("covers/n.png")),
                          m_service.url(QStringLiteral("covers/h.png"))};
    const QJsonArray one{m_service.url(QStringLiteral("covers/n.png"))};
    const QJsonArray catalogue{model(QStringLiteral("A"), both), model(QStringLiteral("B"), one)};

    CheckUpgrade client;
    auto fetch = [&client](const QString &a, const QString &f) { return client.fetchToFile(a, f); };
    const QString folder = m_images.path() + QLatin1Char('/');
    {
        Strip strip(folder, fetch);
        strip.panel->build(CatalogueCache::choose(catalogue, true));
        QCOMPARE(strip.panel->tiles().at(0)->size(), QSize(2, 1)); // the cover's own size
    }
    // One request each, although n.png is named by two models.
    QCOMPARE(m_service.requestsTo(QStringLiteral("/covers/n.png")).size(), 1);
    QCOMPARE(m_service.requestsTo(QStringLiteral("/covers/h.png")).size(), 1);
    QVERIFY(QFile::exists(folder + QStringLiteral("n.png")));

    // Next start: both covers come from the image folder; the service is not asked again.
    Strip again(folder, fetch);
    again.panel->build(CatalogueCache::choose(catalogue, true));
    QVERIFY(again.fetched.isEmpty());
    QCOMPARE(m_service.requestsTo(QStringLiteral("/covers/n.png")).size(), 1);
}

void ModelsPanelTest::coverFailuresFallBackToBuiltInFaces_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("fetchExpected");
    // The 404 and redirect rows reach the fetcher once but leave no file; the other rows are
    // refused before any fetch.
    QTest::newRow("404") << QStringLiteral("covers/missing.png") << true;
    QTest::newRow("redirect") << QStringLiteral("covers/moved.png") << true;
    QTest::newRow("dot-dot name") << QStringLiteral("covers/%2E%2E") << false;
    QTest::newRow("encoded slash") << QStringLiteral("covers/..%2Fescape.png") << false;
    QTest::newRow("no file name") << QStringLiteral("covers/") << false;
    // Like packages, what the window will decode comes over a verified channel only.
    QTest::newRow("http address") << QStringLiteral("http://127.0.0.1:9/covers/plain.png") << false;
}

void ModelsPanelTest::coverFailuresFallBackToBuiltInFaces()
{
    QFETCH(QString, address);
    QFETCH(bool, fetchExpected);
    // Configured on every row; only the 404 and redirect rows ask for these paths.
    m_service.setStatus(QStringLiteral("/covers/missing.png"), 404);
    m_service.setRedirect(QStringLiteral("/covers/moved.png"), QStringLiteral("/covers/x.png"));
    CheckUpgrade client;
    Strip strip(m_images.path() + QLatin1Char('/'),
                [&client](const QString &a, const QString &f) { return client.fetchToFile(a, f); });
    // Rows that already carry a scheme are used verbatim; the others are resolved against the
    // running service.
    const QString full =
        address.startsWith(QLatin1String("http:")) ? address : m_service.url(address);
    const QJsonArray catalogue{model(QStringLiteral("A"), {full})};
    strip.panel->build(CatalogueCache::choose(catalogue, true));

    QCOMPARE(strip.fetched.size(), fetchExpected ? 1 : 0);
    // Every failure leaves the 318 by 106 built-in face.
    QCOMPARE(strip.panel->tiles().at(0)->size(), QSize(318, 106));
    // Nothing was written into the image folder, let alone beside it.
    QCOMPARE(QDir(m_images.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
    // Looks in the folder's parent too, where a name decoding to ../escape.png would have landed.
    QCOMPARE(QDir(m_images.path() + QStringLiteral("/..")).entryList({QStringLiteral("escape*")}),
             QStringList());
}

void ModelsPanelTest::longNamesAreElidedOnTheTile_data()
{
    QTest::addColumn<bool>("withCover");
    QTest::newRow("centred on the built-in face") << false;
    QTest::newRow("beside the cover") << true;
}

void ModelsPanelTest::longNamesAreElidedOnTheTile()
{
    QFETCH(bool, withCover);
    // Far longer than a 318-pixel tile can show on one line.
    const QString name = QStringLiteral("DSP-408 Professional Eight Channel Processor");
    Strip strip(m_images.path());
    // A default Choice with only models set, bypassing choose and the store.
    CatalogueCache::Choice choice;
    // c.png is not on disk and the default fetcher writes nothing.
    choice.models = {withCover ? model(name, QJsonArray{QStringLiteral("https://h/c.png")})
                               : model(name)};
    strip.panel->build(choice);
    myPushButton *tile = strip.panel->tiles().first();
    QCOMPARE(tile->toolTip(), name);
    QCOMPARE(tile->accessibleName(), name);

    // The caption is white on the slate face: drawn, and ending before the face does.
    const QImage face = tile->grab().toImage();
    // Counts near-white pixels, with each channel above 200, in columns [fromX, toX) over the
    // middle half of the rows. For a 106-high face those are rows 26 to 78.
    auto whiteIn = [&face](int fromX, int toX) {
        int count = 0;
        for (int x = fromX; x < toX; ++x) {
            for (int y = face.height() / 4; y < face.height() * 3 / 4; ++y) {
                const QColor c = face.pixelColor(x, y);
                if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
                    ++count;
            }
        }
        return count;
    };
    // Beside a cover the caption must appear at or after x 145; on the built-in face, anywhere.
    QVERIFY(whiteIn(withCover ? 145 : 0, face.width()) > 0);
    // The last six columns have no white, so the text is cut before the face's edge.
    QCOMPARE(whiteIn(face.width() - 6, face.width()), 0);
    if (!withCover)
        QCOMPARE(whiteIn(0, 6), 0);
}

// The image folder must not keep every cover any catalogue ever named; what the launcher did not
// fetch there (a file of the user's, a link) is never touched.
void ModelsPanelTest::coversNoModelNamesAreRemoved()
{
    QImage image(2, 1, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(image.save(&buffer, "PNG"));
    // Four covers: A names two, B and C one each.
    for (const char *name : {"a1.png", "a2.png", "b1.png", "c1.png"})
        QVERIFY(m_service.putFile(QStringLiteral("covers/") + QLatin1String(name), png));
    // Takes a path with a leading slash, unlike the relative paths used in the earlier cover test.
    auto url = [this](const char *name) {
        return m_service.url(QStringLiteral("/covers/") + QLatin1String(name));
    };
    const QString folder = m_images.path() + QLatin1Char('/');
    CheckUpgrade client;
    auto fetch = [&client](const QString &a, const QString &f) { return client.fetchToFile(a, f); };
    {
        Strip strip(folder, fetch);
        strip.panel->build(CatalogueCache::choose(
            QJsonArray{model(QStringLiteral("A"), {url("a1.png"), url("a2.png")}),
                       model(QStringLiteral("B"), {url("b1.png")}),
                       model(QStringLiteral("C"), {url("c1.png")})},
            true));
        // One fetch per distinct address.
        QCOMPARE(strip.fetched.size(), 4);
    }
    // The user's own file, and a fetched cover replaced by a link to a file elsewhere.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("keep.png"));
    // c1.png becomes a link to a copy outside the folder, so removing the link's target would show
    // up as keep.png vanishing.
    QVERIFY(QFile::copy(folder + QStringLiteral("c1.png"), outside));
    QVERIFY(QFile::remove(folder + QStringLiteral("c1.png")));
    QVERIFY(QFile::link(outside, folder + QStringLiteral("c1.png")));
    // A file the launcher never fetched.
    QFile own(folder + QStringLiteral("mine.png"));
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write(png);
    own.close();

    Strip next(folder, fetch);
    // The new catalogue names only a1.png, which is already on disk, so nothing is fetched.
    next.panel->build(
        CatalogueCache::choose(QJsonArray{model(QStringLiteral("A"), {url("a1.png")})}, true));
    QVERIFY(next.fetched.isEmpty());
    // QDir::System lists links whatever their target, so c1.png shows up if it is still there.
    QStringList left =
        QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    // a2.png and b1.png are removed; a1.png is named, and c1.png and mine.png are not ones it
    // fetched.
    QCOMPARE(left, (QStringList{QStringLiteral("a1.png"), QStringLiteral("c1.png"),
                                QStringLiteral("mine.png")}));
    QVERIFY(QFileInfo(folder + QStringLiteral("c1.png")).isSymLink());
    // The link is still a link, and the file it points to is untouched.
    QVERIFY(QFileInfo::exists(outside));
}

void ModelsPanelTest::tileClickOpensTheDemoLater()
{
    Strip strip(m_images.path() + QLatin1Char('/'));
    strip.panel->build(CatalogueCache::choose(
        QJsonArray{model(QStringLiteral("A")), model(QStringLiteral("B"))}, true));
    QSignalSpy demo(strip.panel, &ModelsPanel::demoRequested);
    myPushButton *second = strip.panel->tiles().at(1);
    // Reset so the assignment by the click is visible.
    DeviceIdentity::m_ModelIndex = 0;

    QElapsedTimer clock;
    clock.start();
    // Called directly, so no mouse event or visible window is needed.
    strip.panel->onTileClicked(second);
    QVERIFY(!second->isEnabled()); // at once
    QVERIFY(strip.panel->tiles().at(0)->isEnabled());
    // The click stores the tile's itemData, here 1, as the current model index.
    QCOMPARE(DeviceIdentity::m_ModelIndex.load(), 1);
    QCOMPARE(demo.count(), 0);
    // demoRequested is not emitted during the click; it arrives later, within five seconds.
    QVERIFY(demo.wait(5000));
    // At least 95 ms pass between the click and the emission.
    QVERIFY2(clock.elapsed() >= 95, qPrintable(QString::number(clock.elapsed())));
}

void ModelsPanelTest::wheelMovesTheFocusedStrip()
{
    Strip strip(m_images.path() + QLatin1Char('/'));
    QJsonArray catalogue;
    // Six 318-wide tiles with 50 between them need 2158 pixels, far more than the 1221-wide area,
    // so the bar has room to move.
    for (int i = 0; i < 6; ++i)
        catalogue.append(model(QStringLiteral("M%1").arg(i)));
    strip.panel->build(CatalogueCache::choose(catalogue, true));
    strip.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip.window));
    QScrollBar *bar = strip.area->horizontalScrollBar();
    // The scroll range exists only after layout, which happens once the window is exposed.
    QTRY_VERIFY(bar->maximum() > 100);

    auto *elsewhere = new QPushButton(&strip.window);
    elsewhere->show();
    QApplication::setActiveWindow(&strip.window);
    elsewhere->setFocus();
    QTRY_VERIFY(elsewhere->hasFocus());
    // Returns false and leaves the bar at 0 while another widget has focus.
    QVERIFY(!strip.panel->scrollByWheel(-120)); // not focused: ignored
    QCOMPARE(bar->value(), 0);

    strip.area->setFocus();
    QTRY_VERIFY(strip.area->hasFocus());
    // Each -120 step moves the bar 50 pixels right; each +120 step moves it 50 pixels left.
    QVERIFY(strip.panel->scrollByWheel(-120));
    QCOMPARE(bar->value(), 50);
    QVERIFY(strip.panel->scrollByWheel(-120));
    QCOMPARE(bar->value(), 100);
    QVERIFY(strip.panel->scrollByWheel(120));
    QCOMPARE(bar->value(), 50);
    strip.panel->scrollByWheel(120);
    strip.panel->scrollByWheel(120);
    // Two steps back from 50 end at 0, not -50.
    QCOMPARE(bar->value(), 0); // stays at the start
    // 100 steps ask for 5000 pixels, more than the range, so the bar stops at its maximum.
    for (int i = 0; i < 100; ++i)
        strip.panel->scrollByWheel(-120);
    QCOMPARE(bar->value(), bar->maximum()); // and at the end
}

void ModelsPanelTest::manyModels()
{
    QJsonArray catalogue;
    // 200 entries check that tiles and the model list keep every item and its order.
    for (int i = 0; i < 200; ++i)
        catalogue.append(model(QStringLiteral("M%1").arg(i)));
    Strip strip(m_images.path() + QLatin1Char('/'));
    strip.panel->build(CatalogueCache::choose(catalogue, true));
    QCOMPARE(strip.panel->tiles().size(), 200);
    QCOMPARE(ModelList::At(199).macName, QStringLiteral("M199"));
}

namespace {
// Where each tile stood whenever it was painted.
class PaintRecorder : public QObject
{
public:
    // One pair per paint: the tile's itemData and the geometry it had at that moment.
    QVector<QPair<int, QRect>> paints;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // Holds because the filter is installed only on the panel's tiles.
            auto *tile = static_cast<myPushButton *>(watched);
            paints.append({tile->itemData.toInt(), tile->geometry()});
        }
        // Returning false lets every paint event through, so recording changes nothing.
        return false;
    }
};
} // namespace

void ModelsPanelTest::firstPaintShowsTheTilesInViewWhereTheyStay()
{
    QJsonArray catalogue;
    for (int i = 0; i < 100; ++i)
        catalogue.append(model(QStringLiteral("M%1").arg(i)));
    Strip strip(m_images.path() + QLatin1Char('/'));
    // Shown before the build, so the tiles appear in a visible, laid-out strip.
    strip.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip.window));

    strip.panel->build(CatalogueCache::choose(catalogue, true));
    PaintRecorder recorder;
    for (myPushButton *tile : strip.panel->tiles())
        tile->installEventFilter(&recorder);
    // Waits for the first paint, then 100 ms more to catch any later ones.
    QTRY_VERIFY(!recorder.paints.isEmpty());
    QTest::qWait(100);

    // Only what the visible part of the strip holds is drawn (each tile decodes its faces when
    // drawn first), and no tile is drawn anywhere but where the strip finally puts it.
    const QList<myPushButton *> tiles = strip.panel->tiles();
    // Whole tiles that fit across the viewport plus two for partial ones at each edge. For
    // example, a viewport about 1219 pixels wide gives 1219 / 318 = 3, so at most 5.
    const int inView = strip.area->viewport()->width() / tiles.first()->width() + 2;
    QSet<int> painted;
    for (const auto &paint : qAsConst(recorder.paints)) {
        painted.insert(paint.first);
        // Every recorded paint happened at the tile's final place, so no tile was drawn before
        // layout put it there.
        QCOMPARE(paint.second, tiles.at(paint.first)->geometry());
    }
    QVERIFY2(painted.size() <= inView, qPrintable(QString::number(painted.size())));
}

// Generates main, creating the application object that the widget tests need, and runs every slot
// in order.
QTEST_MAIN(ModelsPanelTest)
#include "tst_modelspanel.moc"
