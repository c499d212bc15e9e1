#pragma once

// A transparent view from which the user drags a file out of the program:
// a press inside one of the view's drag rectangles starts a drag that
// carries the file (as a text/uri-list, so file browsers, mail and editors
// take it) and shows the delegate's picture centred on the pointer. The
// playback page lays one over its picture, with the recording as the file.
//
// A drop target is offered Copy and Link only, never Move: the program
// keeps playing and handing off the file, so it must stay where it is.
//
// Rectangles and points are in the view's own coordinates with the origin
// at its lower left corner, y upwards (as the page's layout gives them).
// The view takes presses only over its rectangles (all of it while it has
// none); elsewhere they reach the widgets under it, such as the player's
// control bar.
//
// Main thread (a widget). The delegate is not owned; clear it (nullptr)
// before it goes. The hit rule, the picture's place and the drag's content
// are plain functions below, and the drag loop a virtual, for tests
// without a drag loop.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDrag;
class QMimeData;

namespace tavrel {

// One rectangle of a drag view, fixed when it is made.
class BDragBound {
public:
    explicit BDragBound(const QRectF &rect) : bound(rect) {}
    QRectF getRect() const { return bound; }

private:
    QRectF bound;
};

class MyDragDropViewDelegate {
public:
    virtual ~MyDragDropViewDelegate() = default;
    // The drag's picture, asked as a drag starts; a null image for none.
    virtual QImage getThumbnail() = 0;
};

// What a drop target may do with the file.
inline constexpr Qt::DropActions kDragActions = Qt::CopyAction | Qt::LinkAction;
// Where the pointer sits on a drag without a picture: 16 right of and 16
// above the corner.
inline constexpr double kNoPictureShift = 16.0;

// Whether a press at the point starts a drag: anywhere when there are no
// bounds, else inside at least one (minimum edges in, maximum edges out).
bool startsDrag(const std::vector<BDragBound> &bounds, QPointF point);

// The lower left corner of the drag's picture for a press at the point:
// the picture centred on the pointer; without a picture (an empty size)
// 16 left of and 16 below it.
QPointF dragImageOrigin(QPointF press, QSizeF picture);

// The drag's content: the file's address as a text/uri-list; the list is
// empty without a file.
std::unique_ptr<QMimeData> dragMimeData(const std::optional<std::string> &file);

class MyDragDropView : public QWidget {
public:
    // An empty bound list, no file and no delegate.
    explicit MyDragDropView(QWidget *parent = nullptr);

    void addDragBound(const QRectF &rect);
    void removeAllBounds();
    const std::vector<BDragBound> &dragBounds() const { return mDragBounds; }

    // The file a drag carries; nullopt for none (an empty list is dragged).
    void setDragFile(std::optional<std::string> file) { mDragFile = std::move(file); }
    const std::optional<std::string> &dragFile() const { return mDragFile; }

    void setDelegate(MyDragDropViewDelegate *delegate) { mDelegate = delegate; }
    MyDragDropViewDelegate *delegate() const { return mDelegate; }

    // The press position of a Qt event in the view's lower-left coordinates.
    QPointF fromTopLeft(QPointF position) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Runs the drag made for a press, offering the actions: the platform's
    // drag loop (it returns once the drag has ended). Tests replace it.
    virtual void execDrag(QDrag &drag, Qt::DropActions actions);

private:
    void updateMask();
    void runDrag(QPointF press);

    std::optional<std::string> mDragFile;
    MyDragDropViewDelegate *mDelegate = nullptr;
    std::vector<BDragBound> mDragBounds;
};

} // namespace tavrel
