#pragma once

// The title bar of the three programs' main windows: a strip at the top of
// the window content (the window manager keeps its own title bar above it).
// The strip is filled with the logo's leftmost five columns stretched across
// it (black when there is no logo), and the logo is drawn where its
// alignment code puts it. It can also draw a title text, which no program
// sets.
//
// Positions follow the layouts' lower-left origin (converted when painted):
//   alignment 0: x 60,           y (H - ih) / 2
//   alignment 1: x (W - iw) / 2, y (H - ih) / 2
//   alignment 2: x W - iw + 10,  y (H - ih) / 2
//   alignment 3: x (W - iw) / 2, y H - titleBarHeight  (lower edge that far
//                below the top; the programs use this one)
//   otherwise:   as alignment 1
// A logo taller than titleBarHeight is cut off at the top of the strip; the
// programs' logos fit their bars.
//
// Main thread (a widget).

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace ui {

class BTitleView : public QWidget {
public:
    explicit BTitleView(QWidget *parent = nullptr);

    // Loads the logo from the file, replacing the previous one (none when
    // the file cannot be loaded), and sets the alignment. Asks for no
    // redraw.
    void setTitleImagePath(const QString &path, uint64_t alignment);
    void setTitleString(const QString &title);
    void setTitleBarHeight(int32_t height);

    const QImage &titleImage() const { return mTitleImage; }
    int64_t alignmentTitleImage() const { return mAlignmentTitleImage; }
    int32_t titleBarHeight() const { return mTitleBarHeight; }

    // Where the logo's lower-left corner goes in a strip of that size,
    // measured from the strip's lower-left corner.
    QPointF logoPosition(const QSizeF &bounds) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Draws the text in the rectangle: centred, cut at the tail with an
    // ellipsis, in the title colour and font.
    void drawString(QPainter &painter, const QString &text, const QRectF &rect) const;

    QImage mTitleImage;
    QString msTitle;
    int64_t mAlignmentTitleImage = 0;
    int32_t mTitleBarHeight = 0;
};

} // namespace ui
