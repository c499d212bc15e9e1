/*
 * Lays out the description and the device picture, which the logic fills through the outlet it is
 * given here.
 */
#include "Tavrel/Pages/NoDeviceView.h"

#include "Tavrel/Pages/WizardPages.h"

namespace tavrel {

namespace {
// Bottom-left frames on SubStep3: the description above the picture.
constexpr ui::Frame kDescriptionFrame{20, 330, 540, 40};
constexpr ui::Frame kPictureFrame{20, 70, 540, 250};
} // namespace

// mLogic is bound to *mDeviceImage, so mDeviceImage must stay declared before it.
NoDeviceView::NoDeviceView(const PageContext &, QWidget *parent)
    : BaseView(mLogic, parent), mDeviceImage(new PictureView(this)), mLogic(*mDeviceImage) {
    makeDescription(*this, "NODEVICE_TEXT_DESC", kDescriptionFrame);
    mDeviceImage->setObjectName(QStringLiteral("mDeviceImage"));
    mDeviceImage->setGeometry(ui::topLeft(kPictureFrame, kPageHeight));
}

} // namespace tavrel
