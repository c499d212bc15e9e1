// Tavrel's compiled images and texts: every name the wizard uses loads, at
// the size its layout is built on.

#include "tests/support/program_resources.h"

namespace {

using testing_support::NamedImage;

TEST(TavrelResources, EveryNamedImageLoadsWithItsSize) {
    // Each entry is a name, a width and a height. The vector is not const because the loops below
    // append to these 37 fixed entries: 6 sources by 2 cables give 12 pictures and 6 markers by 2
    // states give 12 more, 61 in all. The spelling differs between the groups: the source icon is
    // Source_VCR, but the connection pictures use VTR.
    std::vector<NamedImage> images = {
        {"logo", 200, 27},
        {"base", 600, 520},
        {"SubStep1", 580, 380},
        {"SubStep3", 580, 380},
        {"SubStep4", 580, 380},
        {"SubStep5", 580, 380},
        {"SubStep6", 580, 380},
        {"BT_Next", 104, 34},
        {"BT_Finish", 104, 34},
        {"BT_Back", 104, 34},
        {"LM52/Device", 540, 250},
        // The meters' lit share over 100 x 5; the progress fill over the
        // 306 x 20 indicator.
        {"level", 100, 5},
        {"progressbar", 306, 20},
        // Hand-off fallbacks, shown at 48 x 48.
        {"iMovie", 48, 48},
        {"iTunes", 48, 48},
        {"idvd", 48, 48},
        {"HandoffFolder", 48, 48},
        {"Source_Camcorder", 56, 56},
        {"Source_VCR", 56, 56},
        {"Source_TV", 56, 56},
        {"Source_DVD", 56, 56},
        {"Source_Gameconsole", 56, 56},
        {"Source_Settopbox", 56, 56},
        {"Cable_Composite", 56, 56},
        {"Cable_SVideo", 56, 56},
        {"BT_Folder", 24, 24},
        {"BT_Install", 24, 24},
        {"BT_Record", 24, 24},
        {"BT_Stop", 24, 24},
        {"BT_FullScreen", 24, 24},
        {"PB_Play", 24, 24},
        {"PB_Stop", 24, 24},
        {"PB_Forward", 24, 24},
        {"PB_Backward", 24, 24},
        {"PB_First", 24, 24},
        {"PB_End", 24, 24},
        {"AppIcon", 256, 256},
    };
    // The connection pictures of page 2, one per source and cable.
    for (const char *source : {"Camcorder", "VTR", "TV", "DVD", "Gameconsole", "Settopbox"})
        for (const char *cable : {"RCA", "SVideo"})
            images.push_back({std::string("LM52/") + source + "-" + cable, 540, 250});
    // Both ends are included, giving Marker1_On, Marker1_Off and so on up to Marker6_Off, numbered
    // from 1 like the step indicators of the wizard's frame.
    for (int marker = 1; marker <= 6; ++marker)
        for (const char *state : {"_On", "_Off"})
            images.push_back({"Marker" + std::to_string(marker) + state, 32, 32});
    // Has to stay after both loops: any earlier, the list would lack the names they build.
    testing_support::expectExactlyTheseImages(images);
}

TEST(TavrelResources, TheLogoFitsTheTitleBar) {
    // The same 27 as the logo's height in the image list above, so a logo of another height
    // changes both places.
    testing_support::expectTitleLogo("logo", 27);
}

TEST(TavrelResources, EveryKeyOfTheWizardHasAText) {
    // The first list holds all 33 keys, the second the 10 of them whose English text is the key
    // itself. A key of that kind belongs in both lists, spelled alike down to the two spaces after
    // "quitting."; an identifier such as MSG_EXIT goes in the first only.
    testing_support::expectTexts(
        {"Title_1",
         "Title_2",
         "Title_3",
         "Title_4",
         "Title_5",
         "Title_6",
         "Step",
         "Information",
         "TOOLTIP_Back",
         "TOOLTIP_Next",
         "TOOLTIP_Finish",
         "MSG_EXIT",
         "MSG_StopRecord",
         "MSG_HDD_FULL",
         "MSG_DISCONNECT_Device",
         "IDS_ERR_EnterName",
         "STEP5_TEXT_REC1",
         "STEP5_TEXT_REC2",
         "MSG_NOINSTALL_iMovie",
         "MSG_NOINSTALL_iTunes",
         "MSG_NOINSTALL_iDVD",
         "ITunes_Library",
         "Drag_Drop_TEXT",
         "PRODUCT_HELP",
         "LANG_CODE",
         "OK",
         "Cancel",
         "Version",
         "Choose a file object",
         "Choose",
         "Could not save changes while quitting.  Quit anyway?",
         "Quitting now will lose any changes you have made since the last successful save",
         "Quit anyway"},
        // English words and sentences that are their own text.
        {"Step", "Information", "OK", "Cancel", "Version", "Choose a file object", "Choose",
         "Could not save changes while quitting.  Quit anyway?",
         "Quitting now will lose any changes you have made since the last successful save",
         "Quit anyway"});
}

TEST(TavrelResources, TheHelpLinkIsAWebAddress) {
    testing_support::expectHelpLink();
}

TEST(TavrelResources, KeysTheSourcesLookUpAreInTheTable) {
    // Works from the sources under the Tavrel folder rather than from a list kept by hand, which
    // complements the key test above.
    testing_support::expectTableHoldsKeysOf(SUITE_SOURCE_DIR, {"Tavrel"});
}

} // namespace
