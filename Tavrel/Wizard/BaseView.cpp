/*
 * Paints a wizard page's stretched background, where setting a name only clears the loaded flag
 * and the next paint does the lookup and keeps the result.
 */
#include "Tavrel/Wizard/BaseView.h"

#include "Tavrel/Common/Images.h"

#include <QLabel>
#include <QPainter>

namespace tavrel {

void setWizardTextStyle(QLabel &label) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label.setPalette(palette);
    QFont font = label.font();
    font.setPixelSize(15);
    label.setFont(font);
}

void ScaledBackground::setImageName(const QString &imageName) {
    mImageName = imageName;
    mLoaded = false;
}

void ScaledBackground::paint(QWidget &widget) {
    // mLoaded records the attempt, not its success, so a name without an image is looked up once
    // and not on each repaint.
    if (!mLoaded) {
        mImage = mImageName.isEmpty() ? QImage() : ui::image(mImageName);
        mLoaded = true;
    }
    if (mImage.isNull())
        return;
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(widget.rect(), mImage);
}

BaseView::BaseView(BaseViewLogic &logic, QWidget *parent) : QWidget(parent), mLogic(logic) {}

void BaseView::setBkImageName(const QString &imageName) {
    mBackground.setImageName(imageName);
    update();
}

void BaseView::paintEvent(QPaintEvent *) {
    // Runs once, for the first label seen, so later changes to that label's look are kept.
    if (mTextDescription && !bSettingText) {
        setWizardTextStyle(*mTextDescription);
        bSettingText = true;
    }
    mBackground.paint(*this);
}

} // namespace tavrel
