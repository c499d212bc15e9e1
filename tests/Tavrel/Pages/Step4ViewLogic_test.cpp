// The time and folder page's logic on the fake frame: the settings it
// loads when it is made, the time slider, the folder chooser and the path
// control's drops and double-clicks, and Next by the detected device.

#include "Tavrel/Pages/Step4ViewLogic.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"

#include "Platform/app/preferences.h"
#include "tests/Tavrel/Pages/page_fakes.h"
#include "tests/support/program_log.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wizard_fakes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

namespace {

using namespace tavrel;
using pages_testing::RecordedStep4;
using testing_support::FakeWizardFrame;
using testing_support::ProgramLogCapture;
using testing_support::RecordingWorkspace;
using testing_support::TempDir;
using Lines = std::vector<std::string>;

// Drives Step4ViewLogic against in-memory preferences, recorded outlets and a recording workspace,
// so a test can read what the page wrote to the shared WizardState, the controls and the store.
// makePage builds the page, gives it its frame and awakes it; the tests then call its handlers
// directly. Preferences, frame and outlets outlive the page object, so a second makePage acts as a
// new start of the program that reads back what was stored.
class Step4Logic : public testing::Test {
protected:
    // The page as the program makes it: on its frame, then awoken.
    Step4ViewLogic &makePage() {
        // Stored preferences must be in place before this call: tests read the loaded folder
        // straight after makePage, without onSetActive. On a second call the new page is built
        // before the old one is destroyed.
        page = std::make_unique<Step4ViewLogic>(outlets, prefs, workspace);
        page->setParent(&frame);
        page->awakeFromNib();
        return *page;
    }
    WizardState &state() { return frame.wizardState; }
    std::filesystem::path defaultFolder() const { return defaultRecordingFolder(); }

    ProgramLogCapture log; // first: it gives the test its HOME
    FakeWizardFrame frame;
    RecordedStep4 outlets;
    platform::MemoryPreferenceDomain prefs;
    RecordingWorkspace workspace;
    // Declared last and so destroyed first, because the page works on the outlets, preferences,
    // workspace and frame above it.
    std::unique_ptr<Step4ViewLogic> page;
};

TEST_F(Step4Logic, NothingStored) {
    makePage().onSetActive();
    EXPECT_EQ(state().g_RecordingTime, 60);
    EXPECT_EQ(outlets.label, "1:00:00");
    // The slider works in minutes, so 60 here is the same limit as the label's 1:00:00.
    EXPECT_EQ(outlets.slider, 60);
    EXPECT_EQ(state().g_SpeakerVolume, 2.5f);
    EXPECT_EQ(state().g_RecordFolder, defaultFolder().string());
    EXPECT_EQ(outlets.pathControl, defaultFolder().string());
    EXPECT_TRUE(std::filesystem::is_directory(defaultFolder()));
    // Comparing the whole list shows that making the folder is the one thing logged.
    EXPECT_EQ(log.messages(),
              Lines{"Recording folder " + defaultFolder().string() + " did not exist: created"});
    EXPECT_FALSE(prefs.contains(kRecordingFolderKey)) << "the default is used, not stored";
}

TEST_F(Step4Logic, StoredValuesAreHeldToTheirRanges) {
    struct Case {
        const char *time, *volume; // stored texts
        int64_t minutes;
        const char *label;
        float speakerVolume;
    };
    // Minutes below 1 and nan fall back to 60, fractions are cut (359.7 gives 359) and large
    // values stop at 360. For the volume, 0 and nan give the default 2.5, while -3 is raised to
    // 0.001 and 50 is lowered to 5.0.
    const Case cases[] = {
        {"0.9", "0.001", 60, "1:00:00", 0.001f}, {"359.7", "0", 359, "5:59:00", 2.5f},
        {"nan", "50", 60, "1:00:00", 5.0f},      {"1e30", "nan", 360, "6:00:00", 2.5f},
        {"-4", "-3", 60, "1:00:00", 0.001f},
    };
    for (const Case &c : cases) {
        prefs.setString(kRecordingTimeKey, c.time);
        prefs.setString(kSpeakerVolumeKey, c.volume);
        // The frame is shared by the cases, so each new page has to overwrite the state left by
        // the one before.
        makePage().onSetActive();
        EXPECT_EQ(state().g_RecordingTime, c.minutes) << c.time;
        EXPECT_EQ(outlets.label, c.label) << c.time;
        EXPECT_EQ(state().g_SpeakerVolume, c.speakerVolume) << c.volume;
    }
}

TEST_F(Step4Logic, AStoredFolderIsTakenAndMadeWhenMissing) {
    TempDir dir;
    prefs.setString(kRecordingFolderKey, dir.path().string());
    makePage();
    EXPECT_EQ(state().g_RecordFolder, dir.path().string());
    EXPECT_TRUE(log.messages().empty()) << "an existing folder is not remade";

    // Two levels are missing here, so the parent folder has to be made as well.
    const auto unmounted = dir.path() / "media" / "tapes";
    prefs.setString(kRecordingFolderKey, unmounted.string());
    makePage();
    EXPECT_EQ(state().g_RecordFolder, unmounted.string());
    EXPECT_TRUE(std::filesystem::is_directory(unmounted));
    EXPECT_EQ(log.messages(),
              Lines{"Recording folder " + unmounted.string() + " did not exist: created"});

    // One no recording could be written under: the default.
    prefs.setString(kRecordingFolderKey, "/" + std::string(300, 'x'));
    // A single name of 300 characters is longer than the 255 bytes common file systems allow, so
    // the folder cannot be made and the page falls back.
    makePage();
    EXPECT_EQ(state().g_RecordFolder, defaultFolder().string());
}

TEST_F(Step4Logic, TheSliderSetsAndStoresTheLimit) {
    makePage();
    struct Case {
        double position;
        int64_t minutes;
        const char *label;
        int64_t slider; // -1: not set by the page
    };
    // Positions below 1 are raised to one minute and the slider is moved to match: 0.4 gives 1 and
    // 0:01:00. A position already in range leaves the slider alone.
    const Case cases[] = {
        {0.4, 1, "0:01:00", 1},    {0.0, 1, "0:01:00", 1},  {360.0, 360, "6:00:00", -1},
        {90.0, 90, "1:30:00", -1}, {1.0, 1, "0:01:00", -1},
    };
    for (const Case &c : cases) {
        // No real position is -1, so finding it afterwards proves the page did not write the
        // slider.
        outlets.slider = -1;
        const int writes = prefs.synchronizeCount();
        page->onUpdateTimeSlider(c.position);
        EXPECT_EQ(state().g_RecordingTime, c.minutes) << c.position;
        EXPECT_EQ(outlets.label, c.label) << c.position;
        EXPECT_EQ(outlets.slider, c.slider) << c.position;
        EXPECT_EQ(prefs.floatForKey(kRecordingTimeKey), float(c.minutes)) << c.position;
        EXPECT_EQ(prefs.synchronizeCount(), writes + 1) << "written out at once";
    }
    // The next start reads it back.
    makePage();
    // The last case stored 1, the lowest limit that is kept; a value below it would have come back
    // as 60.
    EXPECT_EQ(state().g_RecordingTime, 1);
}

TEST_F(Step4Logic, OnlyAnExistingFolderIsTakenFromADropOrTheChooser) {
    TempDir dir;
    makePage();
    const std::string before = state().g_RecordFolder;
    // The temporary stream closes at the end of this statement, so the file exists before the
    // cases run.
    std::ofstream(dir.path() / "clip.mp4") << "x";

    struct Refused {
        const char *meaning;
        std::string path;
    };
    const Refused refused[] = {
        {"a file", (dir.path() / "clip.mp4").string()},
        {"nothing there", (dir.path() / "gone").string()},
        {"no path", ""},
    };
    for (const Refused &r : refused) {
        EXPECT_FALSE(page->pathControlValidateDrop(r.path)) << r.meaning;
        EXPECT_FALSE(page->pathControlAcceptDrop(r.path)) << r.meaning;
        // The result 1 means OK, so the refusal here comes from the path and not from the button.
        EXPECT_FALSE(page->openPanelDidEnd(1, r.path)) << r.meaning;
        EXPECT_EQ(state().g_RecordFolder, before) << r.meaning;
        // A refused path must not reach the store either, or the next start would load it.
        EXPECT_FALSE(prefs.contains(kRecordingFolderKey)) << r.meaning;
    }

    const auto dropped = dir.path() / "tapes";
    std::filesystem::create_directory(dropped);
    EXPECT_TRUE(page->pathControlValidateDrop(dropped.string()));
    EXPECT_TRUE(page->pathControlAcceptDrop(dropped.string()));
    EXPECT_EQ(state().g_RecordFolder, dropped.string());
    EXPECT_EQ(prefs.stringForKey(kRecordingFolderKey), dropped.string());

    // The chooser: Cancel changes nothing, OK takes the folder.
    EXPECT_FALSE(page->openPanelDidEnd(0, dir.path().string()));
    EXPECT_EQ(state().g_RecordFolder, dropped.string());
    EXPECT_TRUE(page->openPanelDidEnd(1, dir.path().string()));
    EXPECT_EQ(state().g_RecordFolder, dir.path().string());
    EXPECT_EQ(outlets.pathControl, dir.path().string());
    EXPECT_EQ(prefs.stringForKey(kRecordingFolderKey), dir.path().string());
}

TEST_F(Step4Logic, ADoubleClickedComponentOpensInTheFileBrowser) {
    // The clicked component's path is handed on unchanged, as a single request.
    makePage().pathControlDoubleClick("/home");
    ASSERT_EQ(workspace.requests.size(), 1u);
    EXPECT_EQ(workspace.requests[0].kind, RecordingWorkspace::Kind::OpenFile);
    EXPECT_EQ(workspace.requests[0].target, "/home");
}

TEST_F(Step4Logic, NextGoesToTheRecordingPageOfTheDeviceAndLogsIt) {
    makePage();
    struct Case {
        int64_t model;
        int32_t next;
        const char *line; // nullptr: none
    };
    // Two device models share the capture page, and both no-device values lead to the same page
    // without a log line.
    const Case cases[] = {
        {kDeviceTQ500, kPageRecordTQ500, "Find TQ500"},
        {kDeviceLM52, kPageRecordCapture, "Find LM52"},
        {kDeviceTQ300, kPageRecordCapture, "Find TQ300"},
        {kDeviceDriverMissing, kPageNoDevice, nullptr},
        {kDeviceNone, kPageNoDevice, nullptr},
    };
    // Making the default folder has already logged a line, so the expected list starts from what
    // is there. The comparison at the end then also proves that the no-device cases add nothing.
    Lines expected = log.messages(); // the load's lines
    for (const Case &c : cases) {
        // The same page object answers for all the models, so the device must be read at the time
        // of the call and not kept from the load.
        state().g_DeviceModel = c.model;
        EXPECT_EQ(page->getNextViewID(), c.next) << c.model;
        if (c.line)
            expected.push_back(c.line);
    }
    EXPECT_EQ(log.messages(), expected);
}

// A region after the language does not matter, as es-MX shows. In fr-es the text "es" is present
// but French leads, so the size stays 15, as it does for an empty language.
TEST(Step4Caption, ThirteenPointsForSpanishUnlessFrench) {
    EXPECT_EQ(timeCaptionPointSize("es"), 13);
    EXPECT_EQ(timeCaptionPointSize("es-MX"), 13);
    EXPECT_EQ(timeCaptionPointSize("en"), 15);
    EXPECT_EQ(timeCaptionPointSize("fr-es"), 15);
    EXPECT_EQ(timeCaptionPointSize(""), 15);
}

} // namespace
