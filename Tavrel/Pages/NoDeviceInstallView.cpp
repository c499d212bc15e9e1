/*
 * Builds the page from a description and one button, and forwards the button's click to the logic.
 */
#include "Tavrel/Pages/NoDeviceInstallView.h"

#include "Tavrel/Controls/BButton.h"
#include "Tavrel/Pages/SetupPageWidgets.h"
#include "Tavrel/Pages/WizardPages.h"

namespace tavrel {

namespace {
// Bottom-left frames on SubStep1.
constexpr ui::Frame kDescriptionFrame{20, 322, 540, 44};
// The button's top edge is at 120 + 110 = 230, which leaves 92 below the description's bottom edge
// at 322.
constexpr ui::Frame kInstallFrame{190, 120, 200, 110};
} // namespace

NoDeviceInstallView::NoDeviceInstallView(const PageContext &context, QWidget *parent)
    : BaseView(mLogic, parent),
      mInstall(makeChoiceButton(*this, "mInstall", "BT_Install", "NODEVICEINSTALL_BTN_Install",
                                kInstallFrame)),
      mLogic(context.workspace) {
    makeDescription(*this, "NODEVICEINSTALL_TEXT_DESC", kDescriptionFrame);
    connect(mInstall, &QAbstractButton::clicked, this, [this] { mLogic.onInstall(); });
}

} // namespace tavrel
