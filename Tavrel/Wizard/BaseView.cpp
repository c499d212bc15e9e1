#include "Tavrel/Wizard/BaseView.h"

#include "Tavrel/Common/Images.h"

#include <QLabel>
#include <QPainter>

namespace tavrel {

BaseView::BaseView(BaseViewLogic &logic, QWidget *parent) : QWidget(parent), mLogic(logic) {}

void BaseView::setBkImageName(const QString &imageName) {
    mBkImageName = imageName;
    mBackgroundLoaded = false;
    update();
}

void BaseView::paintEvent(QPaintEvent *) {
    if (!mBackgroundLoaded) {
        mBackgroundImg = mBkImageName.isEmpty() ? QImage() : ui::image(mBkImageName);
        mBackgroundLoaded = true;
    }
    if (mTextDescription && !bSettingText) {
        QPalette palette = mTextDescription->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        mTextDescription->setPalette(palette);
        QFont font = mTextDescription->font();
        font.setPixelSize(15);
        mTextDescription->setFont(font);
        bSettingText = true;
    }
    if (mBackgroundImg.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), mBackgroundImg);
}

} // namespace tavrel
