/*
 * Stores the images the setters hand over and asks for a repaint, where paintEvent picks one by
 * the checked state and stretches it over the widget.
 */
#include "Tavrel/Wizard/WizardImageButton.h"

#include <QPainter>

namespace tavrel {

WizardImageButton::WizardImageButton(QWidget *parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void WizardImageButton::setImage(const QImage &image) {
    mImage = image;
    update();
}

void WizardImageButton::setCheckedImage(const QImage &image) {
    mCheckedImage = image;
    update();
}

QSize WizardImageButton::sizeHint() const {
    return mImage.isNull() ? QSize(32, 32) : mImage.size();
}

void WizardImageButton::paintEvent(QPaintEvent *) {
    // Checked without a checked image falls back to mImage, so a one-image button still draws.
    const QImage &shown = isChecked() && !mCheckedImage.isNull() ? mCheckedImage : mImage;
    if (shown.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled())
        painter.setOpacity(0.45);
    painter.drawImage(rect(), shown);
    if (isDown()) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        // Alpha 70 of 255 darkens opaque pixels by about 27%.
        painter.fillRect(rect(), QColor(0, 0, 0, 70));
    }
}

} // namespace tavrel
