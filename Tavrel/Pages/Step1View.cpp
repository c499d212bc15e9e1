/*
 * Lays out the source buttons from one table and joins them to Step1ViewLogic in both directions.
 * A click calls the row's action on the logic, which stores the choice and comes back through
 * setChoiceEnabled to disable the chosen button.
 */
#include "Tavrel/Pages/Step1View.h"

#include "Tavrel/Controls/BButton.h"
#include "Tavrel/Pages/SetupPageWidgets.h"
#include "Tavrel/Pages/WizardPages.h"

namespace tavrel {

namespace {

// A row's position is the index given to setChoiceEnabled, so it must match the number its action
// passes to onSource.
struct SourceButton {
    const char *outlet;
    const char *glyph;
    const char *titleKey;
    void (Step1ViewLogic::*action)();
};

// In source-index order, three to a row (bottom-left frames on SubStep1).
constexpr SourceButton kSources[Step1ViewLogic::kSourceCount] = {
    {"mCamcorder", "Source_Camcorder", "STEP1_BTN_Camcorder", &Step1ViewLogic::onCamcorder},
    {"mVCR", "Source_VCR", "STEP1_BTN_VCR", &Step1ViewLogic::onVCR},
    {"mTV", "Source_TV", "STEP1_BTN_TV", &Step1ViewLogic::onTV},
    {"mDVD", "Source_DVD", "STEP1_BTN_DVD", &Step1ViewLogic::onDVD},
    {"mGameconsole", "Source_Gameconsole", "STEP1_BTN_Gameconsole", &Step1ViewLogic::onGameconsole},
    {"mSettopbox", "Source_Settopbox", "STEP1_BTN_Settopbox", &Step1ViewLogic::onSettopbox},
};
constexpr ui::Frame kDescriptionFrame{20, 322, 540, 44};
constexpr int kButtonX[3] = {30, 210, 390};
constexpr int kButtonY[2] = {180, 50};
constexpr int kButtonWidth = 160, kButtonHeight = 110;

} // namespace

Step1View::Step1View(const PageContext &, QWidget *parent)
    : BaseView(mLogic, parent), mLogic(*this) {
    makeDescription(*this, "STEP1_TEXT_DESC", kDescriptionFrame);
    for (size_t i = 0; i < mButtons.size(); ++i) {
        const SourceButton &source = kSources[i];
        // Index 4 gives column 1 and row 1, so x 210 and y 50; y counts from the bottom, so row 0
        // is the upper one.
        const ui::Frame frame{kButtonX[i % 3], kButtonY[i / 3], kButtonWidth, kButtonHeight};
        mButtons[i] = makeChoiceButton(*this, source.outlet, source.glyph, source.titleKey, frame);
        connect(mButtons[i], &QAbstractButton::clicked, this,
                [this, action = source.action] { (mLogic.*action)(); });
    }
}

void Step1View::setChoiceEnabled(int64_t index, bool enabled) {
    // at() throws for an index outside the array; a negative one becomes a huge size_t and throws
    // too.
    mButtons.at(static_cast<size_t>(index))->setEnabled(enabled);
}

} // namespace tavrel
