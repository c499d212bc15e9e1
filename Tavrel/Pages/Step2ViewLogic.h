#pragma once

// Page 1, the cable: composite or S-Video; the choice is g_SelectVideoCable
// (0 or 1), kept for the run and shown as the disabled button. Next goes to
// the connection page, Back to the source page.
//
// Main thread. The buttons are not owned and outlive the logic.

#include "Tavrel/Pages/ChoiceButtons.h"
#include "Tavrel/Wizard/BaseViewLogic.h"

namespace tavrel {

class Step2ViewLogic final : public BaseViewLogic {
public:
    static constexpr int64_t kComposite = 0;
    static constexpr int64_t kSVideo = 1;

    explicit Step2ViewLogic(ChoiceButtons &buttons);

    void awakeFromNib() override;

    void onComposite() { onCable(kComposite); }
    void onSVideo() { onCable(kSVideo); }

    // Both buttons enabled, then composite (0) or S-Video (1) disabled (none
    // for another index).
    void EnableButton(int64_t index);

    void onSetActive() override;
    int32_t getNextViewID() override;
    int32_t getBackViewID() override;

private:
    void onCable(int64_t index);

    ChoiceButtons &mButtons;
};

} // namespace tavrel
