#pragma once

// Page 5's widget: the device's video driver is missing; the description
// and the button (mInstall) that opens the help page on the driver, thin
// over NoDeviceInstallViewLogic.
//
// Main thread (a widget).

#include "Tavrel/Pages/InformationPageLogic.h"
#include "Tavrel/Wizard/BaseView.h"

namespace tavrel {

class BButton;
struct PageContext;

class NoDeviceInstallView final : public BaseView {
public:
    explicit NoDeviceInstallView(const PageContext &context, QWidget *parent = nullptr);

    NoDeviceInstallViewLogic &pageLogic() { return mLogic; }

private:
    BButton *mInstall;
    NoDeviceInstallViewLogic mLogic;
};

} // namespace tavrel
