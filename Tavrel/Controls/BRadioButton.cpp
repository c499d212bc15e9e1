/*
 * Chooses at each repaint between the platform's drawing and an alternate indicator with the
 * platform's label beside it.
 */
#include "Tavrel/Controls/BRadioButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace tavrel {

BRadioButton::BRadioButton(QWidget *parent) : QRadioButton(parent) {}

void BRadioButton::setAlternateImage(const QImage &image) {
    mAlternateImage = image;
    update();
}

void BRadioButton::paintEvent(QPaintEvent *event) {
    if (isEnabled() || mAlternateImage.isNull()) {
        QRadioButton::paintEvent(event);
        return;
    }
    QStyleOptionButton option;
    initStyleOption(&option);
    QPainter painter(this);
    // Both sub-rectangles are worked out from option.rect while it still spans the whole button;
    // only then is it narrowed, so that the label is drawn beside the indicator.
    const QRect indicator = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
    painter.drawImage(indicator, mAlternateImage);
    option.rect = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
    style()->drawControl(QStyle::CE_RadioButtonLabel, &option, &painter, this);
}

} // namespace tavrel
