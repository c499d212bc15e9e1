#pragma once

// A view painted from a skin image: the image once at the lower left (draw
// type 0), tiled upward (1) or rightward (2); any other draw type paints
// nothing. Without a skin it is filled with its colour, which becomes the
// window colour 31/31/34 whenever the view is put into a window (or taken
// out of one) and otherwise changes only through setBkColor(). The level
// meter, progress bar and spectrum derive from it and draw their moving
// part over the skin.
//
// The view's y axis points up: every rectangle below has its origin at the
// lower left of the view (or of the image) and is converted with the
// placement rule when painted.
//
// Main thread (a widget). "Put into a window" is the view getting a parent
// (at construction or later) or losing it.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace sondel {

class BSimpleSkinView : public QWidget {
public:
    // The colour of a view without a skin.
    static QColor windowColour() { return QColor(31, 31, 34); }

    explicit BSimpleSkinView(QWidget *parent = nullptr);

    // The skin becomes the image of the file (none when it cannot be
    // loaded) and the draw type is set. Asks for no redraw.
    void setBkImagePath(const QString &path, int64_t drawType);
    // Sets the fill colour and asks for a redraw.
    void setBkColor(const QColor &colour);

    const QImage &skinImage() const { return mSkinImage; }
    int64_t drawType() const { return mDrawType; }
    const QColor &bkColor() const { return mBkColor; }

    // The fill colour becomes the window colour. Called when the view gets
    // or loses its parent; subclasses add to it.
    virtual void viewDidMoveToWindow();

    // Where the tiles of a tiled skin start along its axis, for a view
    // `extent` long and tiles `tile` long: 0, tile, 2 tile ... while
    // extent + tile - 1 > offset (the last one may lie partly or wholly
    // beyond the view, where it is clipped).
    static std::vector<int> tileOffsets(int extent, int tile);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

    // The moving part of a subclass, drawn over the skin.
    virtual void drawContent(QPainter &painter) { (void)painter; }

    // For subclasses that cut their skin out of a larger image.
    void setSkinImage(const QImage &image) { mSkinImage = image; }

private:
    void drawSkin(QPainter &painter) const;

    QImage mSkinImage;
    int64_t mDrawType = 0;
    QColor mBkColor = windowColour();
};

} // namespace sondel
