#pragma once

// Page 3's widget: no capture device found; the description and the
// device picture (mDeviceImage), thin over NoDeviceViewLogic.
//
// Main thread (a widget).

#include "Tavrel/Pages/InformationPageLogic.h"
#include "Tavrel/Pages/SetupPageWidgets.h"
#include "Tavrel/Wizard/BaseView.h"

namespace tavrel {

struct PageContext;

class NoDeviceView final : public BaseView {
public:
    explicit NoDeviceView(const PageContext &context, QWidget *parent = nullptr);

    NoDeviceViewLogic &pageLogic() { return mLogic; }

private:
    PictureView *mDeviceImage;
    NoDeviceViewLogic mLogic;
};

} // namespace tavrel
