#pragma once

// Page 0's widget: the six source buttons (mCamcorder, mVCR, mTV, mDVD,
// mGameconsole, mSettopbox) under the description, thin over
// Step1ViewLogic.
//
// Main thread (a widget).

#include "Tavrel/Pages/Step1ViewLogic.h"
#include "Tavrel/Wizard/BaseView.h"

#include <array>

namespace tavrel {

class BButton;
struct PageContext;

class Step1View final : public BaseView, private ChoiceButtons {
public:
    explicit Step1View(const PageContext &context, QWidget *parent = nullptr);

    Step1ViewLogic &pageLogic() { return mLogic; }

private:
    void setChoiceEnabled(int64_t index, bool enabled) override;

    std::array<BButton *, Step1ViewLogic::kSourceCount> mButtons{};
    Step1ViewLogic mLogic;
};

} // namespace tavrel
