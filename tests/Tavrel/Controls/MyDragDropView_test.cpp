// The drag source view: which presses start a drag, where the picture goes,
// what the drag carries and offers, and that presses outside its rectangles
// reach the widgets under it. The drag loop itself is replaced.

#include "Tavrel/Controls/MyDragDropView.h"

#include "tests/support/qt_application.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using tavrel::BDragBound;
using tavrel::MyDragDropView;

TEST(DragHitRule, APressDragsInsideABoundMinimumEdgesInMaximumEdgesOut) {
    const std::vector<BDragBound> one = {BDragBound(QRectF(0, 50, 226, 202))};
    const std::vector<BDragBound> two = {BDragBound(QRectF(0, 50, 226, 202)),
                                         BDragBound(QRectF(286, 50, 50, 202))};
    struct Case {
        const char *what;
        const std::vector<BDragBound> &bounds;
        QPointF press;
        bool drags;
    };
    const std::vector<BDragBound> none;
    const Case cases[] = {
        {"the lower left corner is in", one, {0, 50}, true},
        {"inside", one, {100, 100}, true},
        {"the right edge is out", one, {226, 60}, false},
        {"the top edge is out", one, {100, 252}, false},
        {"below the bound", one, {100, 49.5}, false},
        {"only in the second bound", two, {300, 100}, true},
        {"between the two", two, {250, 100}, false},
        {"no bounds: anywhere", none, {-10, 5000}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tavrel::startsDrag(c.bounds, c.press), c.drags) << c.what;
}

TEST(DragPicture, IsCentredOnThePointerOrShiftedWithoutAPicture) {
    EXPECT_EQ(tavrel::dragImageOrigin({200, 150}, {320, 240}), QPointF(40, 30));
    EXPECT_EQ(tavrel::dragImageOrigin({200, 150}, {}), QPointF(184, 134));
}

TEST(DragPayload, IsTheFilesAddressAsAUriList) {
    const std::string file = "/tmp/My recordings/Aufnahme #1 ü;$(x).mp4";
    const std::unique_ptr<QMimeData> data = tavrel::dragMimeData(file);
    EXPECT_TRUE(data->formats().contains("text/uri-list"));
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toLocalFile().toStdString(), file);
    // One address per line, its blanks and signs escaped.
    const QByteArray list = data->data("text/uri-list");
    EXPECT_TRUE(list.startsWith("file:///tmp/My%20recordings/")) << list.toStdString();
    EXPECT_FALSE(list.trimmed().contains(' ')) << list.toStdString();

    EXPECT_TRUE(tavrel::dragMimeData(std::nullopt)->urls().isEmpty());
}

// A drag view whose drag loop records the drag instead of running it.
class RecordedDragView final : public MyDragDropView {
public:
    using MyDragDropView::MyDragDropView;
    struct Drag {
        QList<QUrl> urls;
        QSize picture;
        QPoint hotSpot;
        Qt::DropActions actions;
    };
    std::vector<Drag> drags;

protected:
    void execDrag(QDrag &drag, Qt::DropActions actions) override {
        drags.push_back({drag.mimeData()->urls(), drag.pixmap().size(), drag.hotSpot(), actions});
    }
};

class Thumbnails final : public tavrel::MyDragDropViewDelegate {
public:
    QImage getThumbnail() override {
        ++asked;
        QImage picture(320, 240, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::blue);
        return picture;
    }
    int asked = 0;
};

// Counts the presses that reach it.
class PressCounter final : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

class DragView : public testing_support::WithApplication<QApplication> {
protected:
    // A 336 x 252 field over a control bar in its bottom 24 rows, as on the
    // playback page.
    DragView() {
        window.resize(400, 300);
        bar = new PressCounter(&window);
        bar->setGeometry(0, 252 - 24, 336, 24);
        view = new RecordedDragView(&window);
        view->setGeometry(0, 0, 336, 252);
        view->setDragFile("/tmp/rec.mp4");
        view->setDelegate(&thumbnails);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~DragView() override { view->setDelegate(nullptr); }

    // A press at a point of the field's lower-left coordinates, delivered
    // as the window system does: to whatever widget is there.
    void pressAt(QPointF point) {
        const QPoint at(int(point.x()), int(view->height() - point.y()));
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at);
    }

    QWidget window;
    PressCounter *bar;
    RecordedDragView *view;
    Thumbnails thumbnails;
};

TEST_F(DragView, APressInABoundDragsTheFileWithThePictureOnThePointerForCopyOrLink) {
    view->addDragBound(QRectF(0, 50, 226, 202));
    pressAt({100, 100});
    ASSERT_EQ(view->drags.size(), 1u);
    const RecordedDragView::Drag &drag = view->drags[0];
    EXPECT_EQ(drag.urls, QList<QUrl>{QUrl::fromLocalFile("/tmp/rec.mp4")});
    EXPECT_EQ(drag.picture, QSize(320, 240));
    EXPECT_EQ(drag.hotSpot, QPoint(160, 120));
    // A move would take the file away from the page that plays it.
    EXPECT_EQ(drag.actions, Qt::CopyAction | Qt::LinkAction);
    EXPECT_EQ(thumbnails.asked, 1);
}

TEST_F(DragView, PressesOutsideTheBoundsReachTheWidgetsUnderneath) {
    view->addDragBound(QRectF(0, 50, 226, 202));
    pressAt({100, 10});  // the control bar
    pressAt({260, 100}); // right of the bound: the window
    EXPECT_TRUE(view->drags.empty());
    EXPECT_EQ(thumbnails.asked, 0);
    EXPECT_EQ(bar->presses, 1);
}

TEST_F(DragView, WithoutBoundsAnyPressDragsAndWithoutAFileTheListIsEmpty) {
    view->setDragFile(std::nullopt);
    view->setDelegate(nullptr);
    pressAt({100, 10});
    ASSERT_EQ(view->drags.size(), 1u);
    EXPECT_TRUE(view->drags[0].urls.isEmpty());
    EXPECT_TRUE(view->drags[0].picture.isEmpty()) << "no delegate, no picture";
    EXPECT_EQ(bar->presses, 0);

    view->addDragBound(QRectF(0, 50, 226, 202));
    view->removeAllBounds();
    pressAt({330, 5});
    EXPECT_EQ(view->drags.size(), 2u);
}

} // namespace
