#pragma once

#include "app/cataloguecache.h"
#include "app/coverimages.h"

#include <QList>
#include <QObject>

class QLabel;
class QLayout;
class QScrollArea;
class QWidget;
class myPushButton;

// The strip of model tiles at the bottom of the main window: one tile per catalogue entry, built
// once the catalogue exchange is over; a click asks for the model's application in demonstration
// mode.
class ModelsPanel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTileSpacing = 50;
    static constexpr int kStripBottomMargin = 10;
    static constexpr int kWheelStep = 50;
    static constexpr int kClickToOpenMs = 100;
    static constexpr int kCaptionPixelSize = 24;
    // Where a name starts on a tile with a cover picture, and the room kept free at its end.
    static constexpr int kCaptionLeft = 145;
    static constexpr int kCaptionMargin = 10;

    // strip: the scroll area's inner widget; tileParent: the window that owns the tiles.
    ModelsPanel(QScrollArea *scrollArea, QWidget *strip, QLabel *noDataLabel, QWidget *tileParent,
                CoverImages covers, QObject *parent = nullptr);

    // Rebuilds the model list and the tiles from the chosen catalogue. Emits catalogueEmpty or
    // catalogueReady before any tile exists, so the caller's timers start at the same point
    // whatever the covers cost.
    void build(const CatalogueCache::Choice &choice);

    const QList<myPushButton *> &tiles() const { return m_tiles; }

    // A tile's click: greys the tile out, makes its model the current one and asks for the
    // demonstration start a moment later.
    void onTileClicked(myPushButton *tile);

    // Moves the strip by one wheel step; false when the strip has no keyboard focus.
    bool scrollByWheel(int angleDeltaY);

signals:
    void catalogueEmpty();
    void catalogueReady();
    void tileCreated(myPushButton *tile);
    // A strip built again with fewer models: the tile is on its way out.
    void tileDropped(myPushButton *tile);
    void demoRequested();

private:
    void configureTile(myPushButton *tile, int index, const QJsonObject &entry,
                       const QString &normal, const QString &hover, bool hasCovers);
    void dropTile(QLayout *layout, int index);

    QScrollArea *m_scrollArea;
    QWidget *m_strip;
    QLabel *m_noDataLabel;
    QWidget *m_tileParent;
    CoverImages m_covers;
    QList<myPushButton *> m_tiles;
    QList<bool> m_tileHasCovers; // per tile: its caption is left-aligned for a cover
};
