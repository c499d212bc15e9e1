/*
 * Creates the two cable buttons and passes their clicks to Step2ViewLogic, which answers through
 * setChoiceEnabled by disabling the chosen one.
 */
#include "Tavrel/Pages/Step2View.h"

#include "Tavrel/Controls/BButton.h"
#include "Tavrel/Pages/SetupPageWidgets.h"
#include "Tavrel/Pages/WizardPages.h"

namespace tavrel {

namespace {
// Bottom-left frames on SubStep1.
constexpr ui::Frame kDescriptionFrame{20, 322, 540, 44};
constexpr ui::Frame kCompositeFrame{70, 120, 200, 140};
constexpr ui::Frame kSVideoFrame{310, 120, 200, 140};
} // namespace

// Members are built in declaration order, so both buttons exist before mLogic. BaseView is handed
// mLogic before it is constructed, so its constructor may only keep the reference.
Step2View::Step2View(const PageContext &, QWidget *parent)
    : BaseView(mLogic, parent),
      mComposite(makeChoiceButton(*this, "mComposite", "Cable_Composite", "STEP2_BTN_Composite",
                                  kCompositeFrame)),
      mSVideo(makeChoiceButton(*this, "mSVideo", "Cable_SVideo", "STEP2_BTN_SVideo", kSVideoFrame)),
      mLogic(*this) {
    makeDescription(*this, "STEP2_TEXT_DESC", kDescriptionFrame);
    connect(mComposite, &QAbstractButton::clicked, this, [this] { mLogic.onComposite(); });
    connect(mSVideo, &QAbstractButton::clicked, this, [this] { mLogic.onSVideo(); });
}

// An index other than kComposite reaches mSVideo; the logic passes only 0 and 1.
void Step2View::setChoiceEnabled(int64_t index, bool enabled) {
    (index == Step2ViewLogic::kComposite ? mComposite : mSVideo)->setEnabled(enabled);
}

} // namespace tavrel
