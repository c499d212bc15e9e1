#pragma once

// The time and folder page's path control: the recording folder as a row
// of its components ("/ › home › ann › Videos › Palindor"), the leading
// ones elided when the row is too long. It takes drops of folders, opens a
// component on a double-click and lets a component be dragged out (when
// mayDragPathComponent allows). What a drop or a double-click does is the
// page's: the control asks it through the handlers below.
//
// Main thread (a widget).

#include "Tavrel/Pages/FolderPath.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace tavrel {

class FolderPathControl : public QWidget {
public:
    explicit FolderPathControl(QWidget *parent = nullptr);

    // The folder shown.
    void setPath(const std::string &folder);
    const std::string &path() const { return mPath; }

    // Whether a dragged folder may be dropped (the drag shows it). Without
    // a handler no drop is taken.
    std::function<bool(const std::string &folder)> validateDrop;
    // A dropped folder: true when the page took it (the control then shows
    // it), false to refuse the drop.
    std::function<bool(const std::string &folder)> acceptDrop;
    // A component was double-clicked.
    std::function<void(const std::string &component)> doubleClickComponent;

    // The components as laid out now, left to right (an elided head is not
    // among them), for hit tests.
    struct Segment {
        QRect rect;
        PathComponent component;
    };
    std::vector<Segment> segments() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct Layout {
        bool elided = false;
        QRect ellipsis;
        std::vector<Segment> segments;
        std::vector<QRect> separators;
    };
    Layout layout() const;
    // The font and width of component `index`'s title.
    QFont titleFont(size_t index) const;
    int titleWidth(size_t index) const;
    std::optional<PathComponent> componentAt(const QPoint &point) const;
    // The first local folder a drag carries, if any.
    static std::optional<std::string> droppedFolder(const QMimeData *data);

    std::string mPath;
    std::vector<PathComponent> mComponents;
    std::optional<PathComponent> mPressed; // the component a drag may take
    QPoint mPressPosition;
};

} // namespace tavrel
