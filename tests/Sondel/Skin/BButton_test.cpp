#include "Sondel/Skin/BButton.h"

#include "skin_test_support.h"

#include <QEnterEvent>
#include <QTest>

namespace {

using sondel::BButton;

constexpr int kFrameWidth = 100;
constexpr int kHeight = 40;

// Frame f's pixel (x, y) of a 500 x 40 strip, so that a drawn pixel tells
// which frame and which of its columns and rows landed there.
QColor framePixel(int frame, int x, int y) {
    return QColor(20 + 50 * frame, x, y);
}

// The strip's mask frame is white but for a pure red 10 x 10 corner at the
// top left and a pure red pixel at (10, 5); (11, 5) is (254, 0, 0) and
// (12, 5) pure red but not opaque.
QImage testStrip() {
    QImage strip(5 * kFrameWidth, kHeight, QImage::Format_ARGB32);
    for (int frame = 0; frame < 4; ++frame)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x)
                strip.setPixelColor(frame * kFrameWidth + x, y, framePixel(frame, x, y));
    const int mask = 4 * kFrameWidth;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x)
            strip.setPixelColor(mask + x, y, x < 10 && y < 10 ? Qt::red : Qt::white);
    strip.setPixelColor(mask + 10, 5, QColor(255, 0, 0));
    strip.setPixelColor(mask + 11, 5, QColor(254, 0, 0));
    strip.setPixelColor(mask + 12, 5, QColor(255, 0, 0, 254));
    return strip;
}

const QPoint kRedPoint(10, 5);
const QPoint kNearlyRedPoint(11, 5);

// A widget that counts the presses it takes.
class Beneath : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

class StripButton : public SkinTest {
protected:
    StripButton() {
        mPanel.resize(300, 200);
        mButton = BButton::initWithOrigin(QPoint(20, 30), saved(testStrip(), "strip"), &mPanel);
    }
    // The button's pixel as its panel draws it (the button laid out while
    // hidden, as a window builds its views).
    QColor drawnAt(int x, int y) {
        return mPanel.grab().toImage().pixelColor(inPanel(QPoint(x, y)));
    }
    // Where a point of the button lies in the panel.
    QPoint inPanel(QPoint point) const { return mButton->mapToParent(point); }

    QWidget mPanel;
    BButton *mButton = nullptr;
};

TEST_F(StripButton, IsOneFrameInSizeAtItsLowerLeftOriginAndDrawsTheFrameOfItsState) {
    ASSERT_NE(mButton, nullptr);
    EXPECT_EQ(mButton->imgRect(), QRectF(0, 0, 100, 40));
    // Origin (20, 30) from the panel's lower left: 200 - 30 - 40 from the top.
    EXPECT_EQ(mButton->geometry(), QRect(20, 130, 100, 40));

    struct Case {
        const char *state;
        bool hover, pressed, enabled;
        int frame;
    } cases[] = {
        {"normal", false, false, true, 0},
        {"pointer over it", true, false, true, 1},
        {"pressed", false, true, true, 2},
        {"pressed under the pointer", true, true, true, 2},
        {"disabled", false, false, false, 3},
        {"disabled under the pointer", true, false, false, 3},
        {"disabled and pressed", true, true, false, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        if (c.hover)
            mButton->cell().mouseEntered(QPointF(50, 20));
        else
            mButton->cell().mouseExited();
        mButton->setDown(c.pressed);
        mButton->setEnabled(c.enabled);
        EXPECT_EQ(mButton->cell().frameIndex(), c.frame);
        for (QPoint p : {QPoint(50, 20), QPoint(99, 39), QPoint(30, 0)})
            EXPECT_EQ(drawnAt(p.x(), p.y()), framePixel(c.frame, p.x(), p.y()))
                << p.x() << "," << p.y();
    }
}

TEST_F(StripButton, APointBelongsToTheButtonUnlessItsMaskPixelIsPureOpaqueRed) {
    struct Case {
        QPointF point;
        bool onButton;
    } cases[] = {
        {QPointF(10, 5), false},     // mask column 410, row 5: red
        {QPointF(10.9, 5.9), false}, // the same pixel
        {QPointF(11, 5), true},      // (254, 0, 0)
        {QPointF(12, 5), true},      // red, not opaque
        {QPointF(0, 0), false},      // the red corner
        {QPointF(9, 9), false},      // its last pixel
        {QPointF(10, 9), true},      // beside it
        {QPointF(0, 10), true},      // below it
        {QPointF(99.9, 39.9), true}, // the button's last pixel
        {QPointF(100, 20), false},   // outside: the upper edges are not in it
        {QPointF(50, 40), false},    // below the lower edge
        {QPointF(-0.1, 20), false},  // left of the button
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mButton->isOnRegion(c.point), c.onButton) << c.point.x() << "," << c.point.y();
        if (c.point == QPointF(c.point.toPoint())) {
            EXPECT_EQ(mButton->hitTest(inPanel(c.point.toPoint())) == mButton, c.onButton)
                << c.point.x() << "," << c.point.y();
        }
    }
}

TEST_F(StripButton, ARedMaskPixelLeavesThePointToWhatLiesBeneath) {
    EXPECT_EQ(mPanel.childAt(inPanel(kRedPoint)), nullptr);
    EXPECT_EQ(mPanel.childAt(inPanel(kNearlyRedPoint)), mButton);

    // A widget under the button takes the clicks on red mask pixels; the
    // button takes the others.
    Beneath beneath(&mPanel);
    beneath.setGeometry(mButton->geometry());
    beneath.lower();
    int clicks = 0;
    QObject::connect(mButton, &QAbstractButton::clicked, [&] { ++clicks; });
    mPanel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mPanel));
    EXPECT_EQ(mPanel.childAt(inPanel(kRedPoint)), &beneath);

    QTest::mouseClick(mPanel.windowHandle(), Qt::LeftButton, {}, inPanel(kRedPoint));
    EXPECT_EQ(beneath.presses, 1);
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(mPanel.windowHandle(), Qt::LeftButton, {}, inPanel(kNearlyRedPoint));
    EXPECT_EQ(beneath.presses, 1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(StripButton, ThePointerShowsTheHandAndTheHoverFrameOnlyOverTheRegion) {
    mPanel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mPanel));
    QTest::mouseMove(mPanel.windowHandle(), QPoint(5, 5));
    EXPECT_FALSE(mButton->cell().mouseOver());

    // Over the button: the hand and the hover frame.
    QTest::mouseMove(mPanel.windowHandle(), inPanel(QPoint(50, 20)));
    EXPECT_TRUE(mButton->cell().mouseOver());
    EXPECT_EQ(mButton->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(drawnAt(50, 20), framePixel(1, 50, 20));
    QTest::mouseMove(mPanel.windowHandle(), inPanel(kNearlyRedPoint));
    EXPECT_TRUE(mButton->cell().mouseOver());

    // Over a red mask pixel the pointer has left the button: the panel's
    // arrow shows and the button is drawn normal.
    QTest::mouseMove(mPanel.windowHandle(), inPanel(kRedPoint));
    EXPECT_FALSE(mButton->cell().mouseOver());
    EXPECT_EQ(mPanel.childAt(inPanel(kRedPoint)), nullptr);
    EXPECT_EQ(mPanel.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(drawnAt(50, 20), framePixel(0, 50, 20));

    // The region test sets the button's cursor itself.
    EXPECT_FALSE(mButton->isRegionMousePoint(kRedPoint));
    EXPECT_EQ(mButton->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(mButton->isRegionMousePoint(kNearlyRedPoint));
    EXPECT_EQ(mButton->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(StripButton, AnEntryOverRedSetsThePointerStateAndTheNextMoveCorrectsIt) {
    mButton->cell().mouseEntered(kRedPoint);
    EXPECT_TRUE(mButton->cell().mouseOver());
    EXPECT_EQ(mButton->cursor().shape(), Qt::ArrowCursor);
    mButton->cell().mouseMoved(kRedPoint);
    EXPECT_FALSE(mButton->cell().mouseOver());
    mButton->cell().mouseMoved(QPointF(50, 20));
    EXPECT_TRUE(mButton->cell().mouseOver());
    mButton->cell().mouseExited();
    EXPECT_FALSE(mButton->cell().mouseOver());
}

TEST_F(StripButton, AStripThatCannotBeLoadedMakesNoButtonOrKeepsThePreviousStrip) {
    EXPECT_EQ(BButton::initWithOrigin(QPoint(0, 0), missing(), &mPanel), nullptr);
    EXPECT_EQ(mPanel.findChildren<BButton *>().size(), 1);

    mButton->setImageFile(missing(), QStringLiteral("Go"));
    EXPECT_EQ(mButton->text(), QStringLiteral("Go"));
    EXPECT_EQ(mButton->imgRect(), QRectF(0, 0, 100, 40));
    EXPECT_FALSE(mButton->isOnRegion(kRedPoint));
}

TEST_F(StripButton, WithoutAStripTheWholeBoundsAreTheButton) {
    BButton plain(&mPanel);
    plain.setGeometry(0, 0, 50, 30);
    EXPECT_EQ(plain.imgRect(), QRectF());
    for (QPointF p : {QPointF(0, 0), QPointF(10, 5), QPointF(49, 29)})
        EXPECT_TRUE(plain.isOnRegion(p)) << p.x() << "," << p.y();
    EXPECT_EQ(mPanel.childAt(QPoint(10, 5)), &plain);
}

TEST_F(StripButton, TheTitleIsDrawnOverTheFrameInItsFontAndColour) {
    const QString path = saved(testStrip(), "titled");
    BButton titled(&mPanel);
    titled.resize(100, 40);
    titled.setImageFile(path, QStringLiteral("REC"));
    titled.setTitleFontSize(20, QColor(0, 255, 0));
    EXPECT_EQ(titled.font().pointSizeF(), 20);
    const QImage drawn = titled.grab().toImage();
    int green = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            green += drawn.pixelColor(x, y) == QColor(0, 255, 0);
    EXPECT_GT(green, 20);
    // Around the title the frame shows.
    EXPECT_EQ(drawn.pixelColor(95, 35), framePixel(0, 95, 35));
}

} // namespace
