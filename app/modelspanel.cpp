#include "app/modelspanel.h"

#include "device/deviceidentity.h"
#include "device/modellist.h"
#include "online/catalogueentry.h"
#include "ui/fittedtext.h"
#include "ui/mypushbutton.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

ModelsPanel::ModelsPanel(QScrollArea *scrollArea, QWidget *strip, QLabel *noDataLabel,
                         QWidget *tileParent, CoverImages covers, QObject *parent)
    : QObject(parent), m_scrollArea(scrollArea), m_strip(strip), m_noDataLabel(noDataLabel),
      m_tileParent(tileParent), m_covers(std::move(covers))
{
}

void ModelsPanel::build(const CatalogueCache::Choice &choice)
{
    if (choice.models.isEmpty()) {
        m_noDataLabel->show();
        emit catalogueEmpty();
        return;
    }
    m_noDataLabel->hide();
    emit catalogueReady();

    // The whole list first: fetching covers runs nested event loops, in which a unit may arrive
    // and be identified against this list.
    QVector<ModelList::Record> records;
    for (int i = 0; i < choice.models.size(); ++i) {
        if (!choice.models.at(i).isObject())
            continue;
        const QJsonObject entry = choice.models.at(i).toObject();
        ModelList::Record record;
        record.macName = CatalogueEntry::macName(entry);
        record.mcuVersion = CatalogueEntry::mcuVersion(entry);
        record.pcUrl = CatalogueEntry::pcUrl(entry);
        record.entry = entry;
        records.append(record);
    }
    ModelList::Replace(records);

    // A strip built before keeps its layout and its tiles: each is given its new model in place.
    auto *layout = qobject_cast<QHBoxLayout *>(m_strip->layout());
    const bool fresh = layout == nullptr || m_tiles.isEmpty();
    if (fresh) {
        layout = new QHBoxLayout;
        layout->setSpacing(kTileSpacing);
        layout->setContentsMargins(0, 0, 0, kStripBottomMargin);
    }
    for (int i = 0; i < records.size(); ++i) {
        QString normal;
        QString hover;
        const bool hasCovers = m_covers.GetCoverImages(records.at(i).entry, &normal, &hover);
        // A centred caption cannot be made left-aligned again: such a tile is replaced.
        if (i < m_tiles.size() && m_tileHasCovers.at(i) == hasCovers) {
            configureTile(m_tiles.at(i), i, records.at(i).entry, normal, hover, hasCovers);
            continue;
        }
        auto *tile = new myPushButton(m_tileParent);
        configureTile(tile, i, records.at(i).entry, normal, hover, hasCovers);
        if (i < m_tiles.size()) {
            dropTile(layout, i);
            m_tiles.insert(i, tile);
            m_tileHasCovers.insert(i, hasCovers);
            emit tileCreated(tile);
            layout->insertWidget(i, tile);
        } else {
            m_tiles.append(tile);
            m_tileHasCovers.append(hasCovers);
            emit tileCreated(tile);
            layout->addWidget(tile);
        }
    }
    while (m_tiles.size() > records.size())
        dropTile(layout, m_tiles.size() - 1);
    if (fresh) {
        delete m_strip->layout();
        m_strip->setLayout(layout);
    }
    // The scroll area widens the strip only after a few rounds of posted layout events. A paint
    // in between would find every tile squeezed into the visible width, overlapping, and draw
    // each one, decoding all their covers: the strip takes its full width here instead.
    m_strip->adjustSize();
    QStringList names;
    for (const ModelList::Record &record : records)
        names << record.macName;
    qDebug().noquote() << "models strip:" << records.size()
                       << "tiles:" << names.join(QStringLiteral(", "));
    // The folder would otherwise keep every cover any catalogue ever named.
    m_covers.removeUnnamed(choice.models);

    // Written once the strip stands: the write waits for the disk, the tiles need not.
    CatalogueCache::storeIfChanged(choice);
}

void ModelsPanel::dropTile(QLayout *layout, int index)
{
    myPushButton *tile = m_tiles.takeAt(index);
    m_tileHasCovers.removeAt(index);
    layout->removeWidget(tile);
    tile->hide();
    emit tileDropped(tile);
    // Its click may be what is running now.
    tile->deleteLater();
}

void ModelsPanel::configureTile(myPushButton *tile, int index, const QJsonObject &entry,
                                const QString &normal, const QString &hover, bool hasCovers)
{
    tile->setStatePixmaps(normal, hover, normal, QString());
    tile->itemData = index;
    if (hasCovers) {
        // The cover picture takes the left of the tile; the name goes to its right.
        tile->setTextLeftAligned();
        tile->setTextLeft(kCaptionLeft);
    }
    tile->setStateTextColors(QColor(QStringLiteral("#ffffff")), QColor(QStringLiteral("#ffffff")),
                             QColor(QStringLiteral("#fff")), QColor());
    const QString name = CatalogueEntry::macName(entry);
    // A long name is elided inside the face, never cut at its edge; the tool tip has it whole.
    QFont captionFont;
    captionFont.setPixelSize(kCaptionPixelSize);
    const int room = hasCovers ? tile->width() - kCaptionLeft - kCaptionMargin
                               : tile->width() - 2 * kCaptionMargin;
    tile->setTexts(FittedText::elided(name, captionFont, room), QString());
    tile->setFontPixelSize(kCaptionPixelSize);
    tile->setToolTip(name);
    // The caption is painted, not a widget text: screen readers need it spelled out.
    tile->setAccessibleName(name);
    // A tile given a new model starts as a new one would.
    tile->setEnabled(true);
    tile->show();
    tile->update();
}

void ModelsPanel::onTileClicked(myPushButton *tile)
{
    if (!tile)
        return;
    tile->setDisabled(true);
    DeviceIdentity::m_ModelIndex = tile->itemData.toInt();
    QTimer::singleShot(kClickToOpenMs, this, &ModelsPanel::demoRequested);
}

bool ModelsPanel::scrollByWheel(int angleDeltaY)
{
    if (!m_scrollArea->hasFocus())
        return false;
    QScrollBar *bar = m_scrollArea->horizontalScrollBar();
    if (angleDeltaY < 0) {
        if (bar->value() < bar->maximum())
            bar->setSliderPosition(bar->value() + kWheelStep);
    } else if (bar->value() > bar->minimum()) {
        bar->setSliderPosition(bar->value() - kWheelStep);
    }
    return true;
}
