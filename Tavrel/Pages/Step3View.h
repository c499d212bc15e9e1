#pragma once

// Page 2's widget: the description, the connection picture (mConnectImage)
// and the note (mNote), thin over Step3ViewLogic. The detection asks the
// page context's device probe, else the system's devices.
//
// Main thread (a widget).

#include "Tavrel/Pages/SetupPageWidgets.h"
#include "Tavrel/Pages/Step3ViewLogic.h"
#include "Tavrel/Wizard/BaseView.h"

namespace tavrel {

struct PageContext;

class Step3View final : public BaseView {
public:
    explicit Step3View(const PageContext &context, QWidget *parent = nullptr);

    Step3ViewLogic &pageLogic() { return mLogic; }

private:
    PictureView *mConnectImage;
    QLabel *mNote;
    SystemDeviceProbe mSystemProbe;
    Step3ViewLogic mLogic;
};

} // namespace tavrel
