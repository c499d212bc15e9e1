#pragma once

// Page 0, the video source: six choice buttons (camcorder, VCR, TV, DVD
// player, game console, set-top box); the choice is g_SelectInputVideoPlayer
// (0 to 5), kept for the run and shown as the one disabled button. Next
// goes to the cable page; Back is disabled here.
//
// Main thread. The buttons are not owned and outlive the logic.

#include "Tavrel/Pages/ChoiceButtons.h"
#include "Tavrel/Wizard/BaseViewLogic.h"

namespace tavrel {

class Step1ViewLogic final : public BaseViewLogic {
public:
    static constexpr int64_t kSourceCount = 6;

    explicit Step1ViewLogic(ChoiceButtons &buttons);

    // The buttons show the choice.
    void awakeFromNib() override;

    void onCamcorder() { onSource(0); }
    void onVCR() { onSource(1); }
    void onTV() { onSource(2); }
    void onDVD() { onSource(3); }
    void onGameconsole() { onSource(4); }
    void onSettopbox() { onSource(5); }

    // Every button enabled, then the one of that index disabled (none for an
    // index outside 0 to 5).
    void EnableButton(int64_t index);

    void onSetActive() override;
    int32_t getNextViewID() override;

private:
    void onSource(int64_t index);

    ChoiceButtons &mButtons;
};

} // namespace tavrel
