#include "Tavrel/Common/BTitleView.h"

#include "Tavrel/Common/Placement.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

namespace ui {

namespace {
// The title text's look, made once and shared by every title view.
struct TitleAttributes {
    QColor colour = QColor::fromRgbF(52 / 255.0f, 171 / 255.0f, 217 / 255.0f);
    QFont font = QFont(QStringLiteral("AppleGothic"), 12);
};

const TitleAttributes &titleAttributes() {
    static const TitleAttributes attributes;
    return attributes;
}
} // namespace

BTitleView::BTitleView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BTitleView"));
}

void BTitleView::setTitleImagePath(const QString &path, uint64_t alignment) {
    mTitleImage = path.isEmpty() ? QImage() : QImage(path);
    mAlignmentTitleImage = static_cast<int64_t>(alignment);
}

void BTitleView::setTitleString(const QString &title) {
    msTitle = title;
}

void BTitleView::setTitleBarHeight(int32_t height) {
    mTitleBarHeight = height;
}

QPointF BTitleView::logoPosition(const QSizeF &bounds) const {
    const qreal iw = mTitleImage.width();
    const qreal ih = mTitleImage.height();
    const qreal centredX = (bounds.width() - iw) / 2;
    const qreal centredY = (bounds.height() - ih) / 2;
    switch (mAlignmentTitleImage) {
    case 0:
        return {60, centredY};
    case 2:
        return {bounds.width() - iw + 10, centredY};
    case 3:
        return {centredX, bounds.height() - mTitleBarHeight};
    default:
        return {centredX, centredY};
    }
}

void BTitleView::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    // The whole strip is drawn on every redraw, however little of it needs
    // it, so that the logo keeps its place.
    const QRectF bounds = rect();
    painter.fillRect(bounds, Qt::black);
    if (!msTitle.isEmpty())
        drawString(painter, msTitle, bounds);
    if (mTitleImage.isNull())
        return;
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The background: the logo's leftmost five columns (fewer for a logo
    // narrower than that) stretched across the strip.
    const QRectF leftColumns(0, 0, qMin(5, mTitleImage.width()), mTitleImage.height());
    painter.drawImage(bounds, mTitleImage, leftColumns);
    const QPointF position = logoPosition(bounds.size());
    const QRectF logo = topLeft(QRectF(position, QSizeF(mTitleImage.size())), bounds.height());
    painter.drawImage(logo.topLeft(), mTitleImage);
}

void BTitleView::drawString(QPainter &painter, const QString &text, const QRectF &rect) const {
    const TitleAttributes &attributes = titleAttributes();
    painter.save();
    painter.setFont(attributes.font);
    painter.setPen(attributes.colour);
    const QString shown =
        QFontMetricsF(attributes.font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop, shown);
    painter.restore();
}

} // namespace ui
