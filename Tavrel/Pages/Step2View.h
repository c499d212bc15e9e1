#pragma once

// Page 1's widget: the two cable buttons (mComposite, mSVideo) under the
// description, thin over Step2ViewLogic.
//
// Main thread (a widget).

#include "Tavrel/Pages/Step2ViewLogic.h"
#include "Tavrel/Wizard/BaseView.h"

namespace tavrel {

class BButton;
struct PageContext;

class Step2View final : public BaseView, private ChoiceButtons {
public:
    explicit Step2View(const PageContext &context, QWidget *parent = nullptr);

    Step2ViewLogic &pageLogic() { return mLogic; }

private:
    void setChoiceEnabled(int64_t index, bool enabled) override;

    BButton *mComposite;
    BButton *mSVideo;
    Step2ViewLogic mLogic;
};

} // namespace tavrel
