/*
 * Paints a push button from its stored image, font, title colour and image position together with
 * the button's own text, enabled and down states. The setters store a value and schedule a
 * repaint; paintEvent then draws the bezel, the image and the title in that order, each over the
 * last. Rectangles and gradient stops come from ControlGeometry.
 */
#include "Tavrel/Controls/BButton.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tavrel {

namespace {

QPainterPath roundedRect(const QRectF &rect) {
    QPainterPath path;
    path.addRoundedRect(rect, kControlCornerRadius, kControlCornerRadius);
    return path;
}

// The one-point pen is centred on the rectangle's edge, so a line inset by 1.5 covers the points
// from 1 to 2 inside the frame.
void strokeRounded(QPainter &painter, const QRectF &rect, const QColor &color) {
    painter.save();
    painter.setPen(QPen(color, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, kControlCornerRadius, kControlCornerRadius);
    painter.restore();
}

} // namespace

BButton::BButton(QWidget *parent) : QPushButton(parent) {
    setFlat(true);
}

void BButton::initWithImageFile(const QString &imageFile, const QString &title) {
    QImage loaded(imageFile);
    if (!loaded.isNull())
        mImage = loaded;
    setText(title);
    // setText does nothing for an unchanged title, so a new image alone depends on this call to
    // appear.
    update();
}

void BButton::setTitleFontSize(float size, const QColor &color) {
    QFont titleFont = QApplication::font();
    // QFont refuses a pixel size of zero or less; 0.4 rounds to 0 and is raised to 1.
    titleFont.setPixelSize(qMax(1, qRound(size)));
    setFont(titleFont);
    mTitleColor = color;
    update();
}

void BButton::setImagePosition(ImagePosition position) {
    mImagePosition = position;
    update();
}

void BButton::drawBezel(QPainter &painter, const QRectF &frame, bool enabled, bool pressed) {
    const BezelGeometry geometry = bezelGeometry(frame, enabled);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    painter.save();
    const QPainterPath fill = roundedRect(geometry.fillClip);
    painter.setClipPath(fill);
    QLinearGradient gradient(geometry.fillClip.topLeft(), geometry.fillClip.bottomLeft());
    gradient.setStops(bezelGradient(enabled));
    painter.fillRect(fill.boundingRect(), gradient);
    // The fill's clip must go before the lines are drawn: in a disabled frame 100 wide the fill
    // ends at 98 but the lines run to 99.
    painter.restore();

    if (enabled) {
        strokeRounded(painter, geometry.firstLine, QColor::fromRgbF(0.12f, 0.12f, 0.12f));
        strokeRounded(painter, geometry.secondLine, QColor::fromRgbF(1, 1, 1, 0.05f));
    } else {
        strokeRounded(painter, geometry.firstLine, QColor::fromRgbF(1, 1, 1, 0.8f));
        // Drawn second, black covers the light line along the right and bottom, where both
        // rectangles share an edge.
        strokeRounded(painter, geometry.secondLine, Qt::black);
    }

    if (pressed) {
        painter.save();
        painter.setClipPath(roundedRect(geometry.pressedClip));
        painter.fillRect(frame, QColor::fromRgbF(0, 0, 0, 0.35f));
        painter.restore();
    }
    painter.restore();
}

void BButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QRectF frame = rect();
    const bool enabled = isEnabled();
    drawBezel(painter, frame, enabled, isDown());

    const QFontMetricsF metrics(font());
    // Without this case an empty title would still measure 2 by the font's height and push the
    // image off centre.
    const QSizeF titleSize = text().isEmpty()
                                 ? QSizeF()
                                 : QSizeF(metrics.horizontalAdvance(text()) + 2, metrics.height());
    const ButtonContent content = buttonContent(frame, mImage.size(), titleSize, mImagePosition);
    if (!mImage.isNull()) {
        QRectF target = content.image;
        if (!enabled)
            target.translate(kDisabledImageOffset);
        painter.drawImage(target, mImage);
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(mTitleColor);
        painter.drawText(content.title.translated(kTitleOffset), Qt::AlignCenter, text());
    }
}

} // namespace tavrel
