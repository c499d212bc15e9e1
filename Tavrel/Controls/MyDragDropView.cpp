#include "Tavrel/Controls/MyDragDropView.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegion>
#include <QUrl>

namespace tavrel {

namespace {

bool contains(const QRectF &rect, QPointF point) {
    return point.x() >= rect.left() && point.x() < rect.left() + rect.width() &&
           point.y() >= rect.top() && point.y() < rect.top() + rect.height();
}

} // namespace

bool startsDrag(const std::vector<BDragBound> &bounds, QPointF point) {
    if (bounds.empty())
        return true;
    for (const BDragBound &bound : bounds)
        if (contains(bound.getRect(), point))
            return true;
    return false;
}

QPointF dragImageOrigin(QPointF press, QSizeF picture) {
    if (picture.isEmpty())
        return press - QPointF(kNoPictureShift, kNoPictureShift);
    return press - QPointF(picture.width() / 2, picture.height() / 2);
}

std::unique_ptr<QMimeData> dragMimeData(const std::optional<std::string> &file) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> files;
    if (file)
        files.append(QUrl::fromLocalFile(QString::fromStdString(*file)));
    data->setUrls(files);
    return data;
}

MyDragDropView::MyDragDropView(QWidget *parent) : QWidget(parent) {
    // Nothing is drawn: what lies under the view shows through.
    setAttribute(Qt::WA_NoSystemBackground);
}

void MyDragDropView::addDragBound(const QRectF &rect) {
    mDragBounds.emplace_back(rect);
    updateMask();
}

void MyDragDropView::removeAllBounds() {
    mDragBounds.clear();
    updateMask();
}

QPointF MyDragDropView::fromTopLeft(QPointF position) const {
    return {position.x(), height() - position.y()};
}

void MyDragDropView::mousePressEvent(QMouseEvent *event) {
    const QPointF press = fromTopLeft(event->position());
    if (event->button() != Qt::LeftButton || !startsDrag(mDragBounds, press)) {
        event->ignore();
        return;
    }
    event->accept();
    runDrag(press);
}

void MyDragDropView::resizeEvent(QResizeEvent *) {
    updateMask();
}

// The view takes presses over its rectangles only, so the rest of it lets
// them through to what lies below. The exact rule is startsDrag's; the mask
// covers every pixel a rectangle touches.
void MyDragDropView::updateMask() {
    if (mDragBounds.empty()) {
        clearMask();
        return;
    }
    QRegion region;
    for (const BDragBound &bound : mDragBounds) {
        const QRectF r = bound.getRect();
        region +=
            QRectF(r.x(), height() - r.y() - r.height(), r.width(), r.height()).toAlignedRect();
    }
    // An empty region would clear the mask and take every press.
    setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

void MyDragDropView::runDrag(QPointF press) {
    const QImage picture = mDelegate ? mDelegate->getThumbnail() : QImage();
    auto *drag = new QDrag(this); // the drag loop deletes it once it has ended
    drag->setMimeData(dragMimeData(mDragFile).release());
    if (!picture.isNull()) {
        const QPointF origin = dragImageOrigin(press, picture.size());
        // The hot spot counts from the picture's top left corner, y down.
        drag->setPixmap(QPixmap::fromImage(picture));
        drag->setHotSpot(
            QPointF(press.x() - origin.x(), origin.y() + picture.height() - press.y()).toPoint());
    }
    execDrag(*drag, kDragActions);
}

void MyDragDropView::execDrag(QDrag &drag, Qt::DropActions actions) {
    drag.exec(actions, Qt::CopyAction);
}

} // namespace tavrel
