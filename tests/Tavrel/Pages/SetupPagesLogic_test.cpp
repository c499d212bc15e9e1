// The setup pages' logic on the fake frame: what each page sets on the
// frame when it is shown and where Next and Back go, the source and cable
// choices, the connection picture and the device detection, and the
// information pages' Finish and help page.

#include "Platform/app/preferences.h"
#include "Tavrel/Pages/InformationPageLogic.h"
#include "Tavrel/Pages/Step1ViewLogic.h"
#include "Tavrel/Pages/Step2ViewLogic.h"
#include "Tavrel/Pages/Step3ViewLogic.h"
#include "Tavrel/Pages/Step4ViewLogic.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"
#include "tests/Tavrel/Pages/page_fakes.h"
#include "tests/support/program_log.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/wizard_fakes.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace tavrel;
using pages_testing::FakeDeviceProbe;
using pages_testing::RecordedButtons;
using pages_testing::RecordedPicture;
using pages_testing::RecordedStep4;
using testing_support::FakeWizardFrame;
using testing_support::RecordingWorkspace;

// Every setup page with its outlets, on one fake frame.
struct SetupPages {
    // Runs after all members are constructed, so each page can be connected to the frame here
    // whatever its place in the list.
    SetupPages() {
        for (BaseViewLogic *page : std::initializer_list<BaseViewLogic *>{
                 &source, &cable, &connection, &noDevice, &timeAndFolder, &driver})
            page->setParent(&frame);
    }
    FakeWizardFrame frame;
    // The outlets and fakes stand above the logic objects built on them, because members are
    // constructed in the order of their declaration.
    RecordedButtons sourceButtons, cableButtons;
    RecordedPicture connectImage, deviceImage;
    RecordedStep4 step4;
    FakeDeviceProbe probe;
    platform::MemoryPreferenceDomain prefs;
    RecordingWorkspace workspace;
    Step1ViewLogic source{sourceButtons};
    Step2ViewLogic cable{cableButtons};
    Step3ViewLogic connection{connectImage, probe};
    NoDeviceViewLogic noDevice{deviceImage};
    Step4ViewLogic timeAndFolder{step4, prefs, workspace};
    // An empty path stands for a help page that does not exist.
    NoDeviceInstallViewLogic driver{workspace, [] { return std::filesystem::path(); }};
};

TEST(SetupPagesLogic, EachPageSetsTheFrameAndItsTargetsAsThePageTableSays) {
    struct Case {
        int32_t id;
        const char *title, *step;
        int32_t marker;
        bool backEnabled;
        const char *nextImage;                 // "" when the page sets none
        const char *backToolTip, *nextToolTip; // "" when the page sets none
        int32_t next, back;
    };
    // A page with nowhere to go names itself: the first page for Back, both information pages for
    // Next. Pages 4 and 5 both go back to page 2, past the no-device page.
    const Case cases[] = {
        {0, "Choose your video source", "1", 1, false, "", "Go back to the previous step",
         "Go on to the next step", 1, 0},
        {1, "Choose the cable", "2", 2, true, "", "", "", 2, 0},
        {2, "Connect your video source", "3", 3, true, "BT_Next", "Go back to the previous step",
         "Go on to the next step", 3, 1},
        {3, "Information", "3-1", 3, false, "BT_Finish", "Go back to the previous step",
         "Finish and quit Tavrel", 3, 2},
        {4, "Set the recording time and folder", "4", 4, true, "", "", "", 3, 2},
        {5, "Information", "4-1", 4, false, "BT_Finish", "Go back to the previous step",
         "Finish and quit Tavrel", 5, 2},
    };
    SetupPages pages;
    // The index has to equal the page's ID, which the loop checks for each row.
    BaseViewLogic *byID[] = {&pages.source,   &pages.cable,         &pages.connection,
                             &pages.noDevice, &pages.timeAndFolder, &pages.driver};
    for (const Case &c : cases) {
        FakeWizardFrame &frame = pages.frame;
        // One frame serves all rows, so the texts of the page before are cleared. Otherwise they
        // could pass for this page's own, or spoil a row that expects none.
        frame.nextImage = frame.backToolTip = frame.nextToolTip = "";
        // Set to the opposite of what is expected, so a page that does not set the button fails
        // for either value.
        frame.backEnabled = !c.backEnabled;
        frame.nextEnabled = false;
        BaseViewLogic &page = *byID[c.id];
        EXPECT_EQ(page.getViewID(), c.id);
        page.onSetActive();
        EXPECT_EQ(frame.headerTitle, c.title) << c.id;
        EXPECT_EQ(frame.headerStep, c.step) << c.id;
        EXPECT_EQ(frame.stepMarker, c.marker) << c.id;
        EXPECT_EQ(frame.backEnabled, c.backEnabled) << c.id;
        EXPECT_TRUE(frame.nextEnabled) << c.id;
        EXPECT_EQ(frame.nextImage, c.nextImage) << c.id;
        EXPECT_EQ(frame.backToolTip, c.backToolTip) << c.id;
        EXPECT_EQ(frame.nextToolTip, c.nextToolTip) << c.id;
        // (Page 2 goes to 3 before any detection found a device.)
        EXPECT_EQ(page.getNextViewID(), c.next) << c.id;
        EXPECT_EQ(page.getBackViewID(), c.back) << c.id;
    }
}

TEST(SetupPagesLogic, TheChoiceIsTheOneDisabledButtonAndLastsTheRun) {
    SetupPages pages;
    pages.source.awakeFromNib();
    pages.cable.awakeFromNib();
    // disabled() lists the indexes of the disabled buttons, so a list of one proves that the
    // others are enabled.
    EXPECT_EQ(pages.sourceButtons.disabled(), std::vector<int64_t>{1}) << "VCR at first";
    EXPECT_EQ(pages.cableButtons.disabled(), std::vector<int64_t>{0}) << "composite at first";

    pages.source.onGameconsole();
    pages.cable.onSVideo();
    EXPECT_EQ(pages.frame.wizardState.g_SelectInputVideoPlayer, 4);
    EXPECT_EQ(pages.frame.wizardState.g_SelectVideoCable, 1);
    EXPECT_EQ(pages.sourceButtons.disabled(), std::vector<int64_t>{4});
    EXPECT_EQ(pages.cableButtons.disabled(), std::vector<int64_t>{1});
    // Six sources, with indexes 0 to 5, which makes 6 the first index out of range below.
    EXPECT_EQ(pages.sourceButtons.enabledByIndex.size(), 6u);

    // Shown again: the choice stays.
    pages.source.onSetActive();
    EXPECT_EQ(pages.sourceButtons.disabled(), std::vector<int64_t>{4});
    // No button matches the index, so all of them are enabled. The same goes for -1 on the cable
    // page.
    pages.source.EnableButton(6);
    pages.cable.EnableButton(-1);
    EXPECT_TRUE(pages.sourceButtons.disabled().empty()) << "an index out of range marks none";
    EXPECT_TRUE(pages.cableButtons.disabled().empty());
}

TEST(SetupPagesLogic, TheConnectionPictureFollowsSourceAndCable) {
    SetupPages pages;
    // Shows a first picture by itself, before the choices are looked at. It is the
    // "LM52/DVD-SVideo" at the head of the list below.
    pages.connection.awakeFromNib();
    pages.connection.onSetActive(); // VCR and composite
    pages.frame.wizardState.g_SelectInputVideoPlayer = 4;
    pages.frame.wizardState.g_SelectVideoCable = 1;
    pages.connection.onSetActive();
    pages.frame.wizardState.g_SelectInputVideoPlayer = 0;
    pages.frame.wizardState.g_SelectVideoCable = 0;
    pages.connection.onSetActive();
    // The pictures in the order shown. The name joins source and cable: source 4 with cable 1
    // gives Gameconsole and SVideo, source 0 with cable 0 gives Camcorder and RCA.
    EXPECT_EQ(pages.connectImage.shown,
              (std::vector<std::string>{"LM52/DVD-SVideo", "LM52/VTR-RCA",
                                        "LM52/Gameconsole-SVideo", "LM52/Camcorder-RCA"}));
}

TEST(SetupPagesLogic, NextOnTheConnectionPageDetectsAndGoesByTheModel) {
    SetupPages pages;
    WizardState &state = pages.frame.wizardState;
    FakeDeviceProbe &probe = pages.probe;
    // The order matters: onDoNext() runs the detection, and getNextViewID() then answers from its
    // result.
    auto next = [&] {
        pages.connection.onDoNext();
        return pages.connection.getNextViewID();
    };

    // The model name may stand anywhere within a longer device name. Here both the audio and the
    // video side of a device are present.
    probe.audio = {"x ZAVRIK LM52 y"};
    probe.video = {"ZAVRIK TQ300"};
    EXPECT_EQ(next(), kPageTimeAndFolder);
    EXPECT_EQ(state.g_DeviceModel, kDeviceLM52);

    // The audio side alone is not enough: the device is connected, but its driver counts as
    // missing.
    probe.video = {};
    EXPECT_EQ(next(), kPageDriverMissing);
    EXPECT_EQ(state.g_DeviceModel, kDeviceDriverMissing);

    // An audio device of another name does not count. The other model is found through a probe of
    // its own, although the video list is still empty.
    probe.audio = {"Built-in Audio"};
    probe.tq500 = true;
    EXPECT_EQ(next(), kPageTimeAndFolder);
    EXPECT_EQ(state.g_DeviceModel, kDeviceTQ500);

    // Nothing found after an earlier success: the no-device page, the model
    // kept.
    probe.tq500 = false;
    // The page must follow the latest detection and not the stored model, which still names the
    // device found before.
    EXPECT_EQ(next(), kPageNoDevice);
    EXPECT_FALSE(pages.connection.connectDevice());
    EXPECT_EQ(state.g_DeviceModel, kDeviceTQ500);
}

TEST(SetupPagesLogic, FinishOnTheInformationPagesEndsTheProgram) {
    SetupPages pages;
    // The picture is set here, once, and does not depend on the page being shown.
    pages.noDevice.awakeFromNib();
    EXPECT_EQ(pages.deviceImage.shown, std::vector<std::string>{"LM52/Device"});
    pages.noDevice.onDoNext();
    // The frame counts the requests to end the program, so the second page has to bring the count
    // to 2.
    EXPECT_EQ(pages.frame.exits, 1);
    pages.driver.onDoNext();
    EXPECT_EQ(pages.frame.exits, 2);
    // The page names itself as the next one, so Finish leads to no other page.
    EXPECT_EQ(pages.noDevice.getNextViewID(), kPageNoDevice);
}

TEST(SetupPagesLogic, TheDriverPagesButtonOpensTheHelpPage) {
    testing_support::ProgramLogCapture log;
    RecordingWorkspace workspace;
    // The path comes from a function given to the logic, so the test decides what is found without
    // any file on disk.
    NoDeviceInstallViewLogic withPage(workspace,
                                      [] { return "/opt/Tavrel.app/Resources/DriverHelp.html"; });
    withPage.onInstall();
    ASSERT_EQ(workspace.requests.size(), 1u);
    EXPECT_EQ(workspace.requests[0].kind, RecordingWorkspace::Kind::OpenFile);
    EXPECT_EQ(workspace.requests[0].target, "/opt/Tavrel.app/Resources/DriverHelp.html");

    // Uses the same workspace as before, so a count that stays at 1 shows that this press opened
    // nothing.
    NoDeviceInstallViewLogic without(workspace, [] { return std::filesystem::path(); });
    without.onInstall();
    EXPECT_EQ(workspace.requests.size(), 1u) << "nothing opens";
    // The log holds this one message for both presses, so the press that opened the page logged
    // nothing.
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"The help page on the capture device's driver is missing"});
}

} // namespace
