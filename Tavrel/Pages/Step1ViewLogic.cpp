/*
 * Keeps the chosen source in the shared state and mirrors it in the buttons, both on loading and
 * after a click.
 */
#include "Tavrel/Pages/Step1ViewLogic.h"

#include "Platform/app/localization.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"

namespace tavrel {

using platform::localizedString;

Step1ViewLogic::Step1ViewLogic(ChoiceButtons &buttons)
    : BaseViewLogic(kPageSource), mButtons(buttons) {}

void Step1ViewLogic::awakeFromNib() {
    EnableButton(state().g_SelectInputVideoPlayer);
}

void Step1ViewLogic::onSource(int64_t index) {
    state().g_SelectInputVideoPlayer = index;
    EnableButton(index);
}

void Step1ViewLogic::EnableButton(int64_t index) {
    // Enabling all first releases the previous choice without having to remember it; an index of
    // -1 or 6 then leaves all six enabled.
    for (int64_t i = 0; i < kSourceCount; ++i)
        mButtons.setChoiceEnabled(i, true);
    if (index >= 0 && index < kSourceCount)
        mButtons.setChoiceEnabled(index, false);
}

void Step1ViewLogic::onSetActive() {
    setStepTitle(localizedString("Title_1"), "1", 1);
    // This class overrides no getBackViewID, so Back has to stay off here.
    EnableBackBtn(false);
    EnableNextBtn(true);
    setToolTipBackBtn(localizedString("TOOLTIP_Back"));
    setToolTipNextBtn(localizedString("TOOLTIP_Next"));
}

int32_t Step1ViewLogic::getNextViewID() {
    return kPageCable;
}

} // namespace tavrel
