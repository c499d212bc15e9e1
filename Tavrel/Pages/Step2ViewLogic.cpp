/*
 * Records the chosen cable in the shared state, shows it as the disabled button, and links the
 * page to its neighbours in the wizard.
 */
#include "Tavrel/Pages/Step2ViewLogic.h"

#include "Platform/app/localization.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"

namespace tavrel {

using platform::localizedString;

Step2ViewLogic::Step2ViewLogic(ChoiceButtons &buttons)
    : BaseViewLogic(kPageCable), mButtons(buttons) {}

void Step2ViewLogic::awakeFromNib() {
    EnableButton(state().g_SelectVideoCable);
}

void Step2ViewLogic::onCable(int64_t index) {
    state().g_SelectVideoCable = index;
    EnableButton(index);
}

void Step2ViewLogic::EnableButton(int64_t index) {
    mButtons.setChoiceEnabled(kComposite, true);
    mButtons.setChoiceEnabled(kSVideo, true);
    // Guards the stored value as well: awakeFromNib passes g_SelectVideoCable unchecked, and a
    // value such as 2 leaves both buttons enabled.
    if (index == kComposite || index == kSVideo)
        mButtons.setChoiceEnabled(index, false);
}

void Step2ViewLogic::onSetActive() {
    setStepTitle(localizedString("Title_2"), "2", 2);
    EnableBackBtn(true);
    EnableNextBtn(true);
}

int32_t Step2ViewLogic::getNextViewID() {
    return kPageConnection;
}

int32_t Step2ViewLogic::getBackViewID() {
    return kPageSource;
}

} // namespace tavrel
