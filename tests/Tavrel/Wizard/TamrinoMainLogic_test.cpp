// The wizard's page flow on recording pages with the targets of the page
// table: switching, Next and Back, the nested switch of a page that moves
// on by itself, header and markers, and the teardown that runs once.

#include "Tavrel/Wizard/TamrinoMainLogic.h"

#include "tests/support/program_log.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/ui/scripted_alerts.h"
#include "tests/support/wizard_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using testing_support::RecordingFrameView;
using testing_support::RecordingPage;
using Events = std::vector<std::string>;

// The frame runs here on fakes alone, without widgets or an event loop. The fixture owns the pages
// and the frame gets plain pointers to them, so a test that swaps a page must do so before
// build().
class WizardFlow : public testing::Test {
protected:
    WizardFlow() {
        // Next and Back targets as in the wizard (page 2 as after finding a
        // TQ500; the recording pages as after a recording).
        const int32_t next[] = {1, 2, 4, 3, 6, 5, 8, 8, 8};
        // The index is the page's ID: back[5] is 2, so Back on page 5 leads to page 2. An entry
        // equal to its own index means staying, as next[3] = 3 and back[0] = 0.
        const int32_t back[] = {0, 0, 1, 2, 2, 2, 4, 4, 6};
        // Both tables are read up to kPageCount, so a new page needs an entry in each of them.
        for (int32_t id = 0; id < tavrel::kPageCount; ++id) {
            pages.push_back(std::make_unique<RecordingPage>(id, events));
            pages.back()->nextID = next[id];
            pages.back()->backID = back[id];
        }
        // Page 8's Finish: the exit question, and Exit on OK.
        page(8).whenNext = [](RecordingPage &p) {
            // Page 8 names itself as its next page, so Next alone moves nowhere. Only the answer 1
            // leads to Exit, and any other leaves the wizard standing.
            if (p.ShowAlertMessage("MSG_EXIT", true) == 1)
                p.Exit();
        };
    }

    void build() {
        std::vector<tavrel::BaseViewLogic *> list;
        for (auto &p : pages)
            list.push_back(p.get());
        // The last two services only count or record. Exit therefore returns to the test instead
        // of ending the process, which lets a test go on to try further ways out.
        frame = std::make_unique<tavrel::TamrinoMainLogic>(
            view, tavrel::TamrinoMainLogic::Services{
                      alerts, workspace, [this] { ++aboutBoxes; },
                      [this](int status) { exitStatuses.push_back(status); }});
        frame->awakeFromNib(std::move(list));
    }
    // Built and standing on page `id`, with the events cleared.
    void buildOn(int32_t id) {
        // build() has already activated page 0, so for another ID this is a real switch. Clearing
        // afterwards leaves a test with just the events it causes itself.
        build();
        frame->activeView(id);
        events.clear();
    }
    RecordingPage &page(int32_t id) { return *pages[static_cast<std::size_t>(id)]; }
    long endLines() const {
        const auto lines = log.messages();
        return std::count(lines.begin(), lines.end(), "$$======  End KTW  ========");
    }

    // Members are destroyed in reverse order. The frame is declared last and so goes first, while
    // the pages, the view and the log its teardown writes to are still there.
    testing_support::ProgramLogCapture log;
    Events events;
    std::vector<std::unique_ptr<RecordingPage>> pages;
    RecordingFrameView view;
    testing_support::ScriptedAlerts alerts;
    testing_support::RecordingWorkspace workspace;
    int aboutBoxes = 0;
    std::vector<int> exitStatuses;
    std::unique_ptr<tavrel::TamrinoMainLogic> frame;
};

// A switch kills the selected page before it sets the new one. The selection is already 0 at the
// start, so the first activation does both to page 0.
TEST_F(WizardFlow, StartsOnPage0WhoseFirstActivationKillsItBeforeSettingIt) {
    build();
    EXPECT_EQ(events, (Events{"0:kill", "0:set"}));
    EXPECT_EQ(frame->selectedViewID(), 0);
    EXPECT_EQ(view.shownPages(), std::vector<std::size_t>{0});
    EXPECT_EQ(view.header, "Step 1. Choose your video source");
    EXPECT_EQ(view.markerOn, (std::array<bool, 6>{true, false, false, false, false, false}));
    EXPECT_FALSE(view.backEnabled);
    EXPECT_TRUE(view.nextEnabled);
    EXPECT_EQ(view.backToolTip, "Go back to the previous step");
    EXPECT_EQ(view.nextToolTip, "Go on to the next step");
    const Events lines = log.messages();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "======== Start KTW ========");
    EXPECT_EQ(lines[1].rfind("version : ", 0), 0u) << lines[1];
}

// A page that sets the wizard's state when it awakes, as page 4 loads the
// settings.
class AwakingPage final : public RecordingPage {
public:
    AwakingPage(int32_t id, Events &events) : RecordingPage(id, events), mEvents(events) {}
    void awakeFromNib() override {
        // The page must already be joined to its frame when it awakes. Otherwise the 90 would land
        // in a state the frame does not share.
        state().g_RecordingTime = 90;
        mEvents.push_back(std::to_string(getViewID()) + ":awake");
    }

private:
    Events &mEvents;
};

TEST_F(WizardFlow, EachPageAwakesOnItsFrameBeforeTheFirstActivation) {
    // The swap comes before build(), which collects the page pointers. A later one would leave the
    // frame with a pointer to the destroyed page.
    pages[4] = std::make_unique<AwakingPage>(4, events);
    build();
    EXPECT_EQ(events, (Events{"4:awake", "0:kill", "0:set"}));
    EXPECT_EQ(frame->state().g_RecordingTime, 90) << "the frame's state, not the page's own";
}

TEST_F(WizardFlow, NextGoesFrom0To1To2AndBackReturns) {
    buildOn(0);
    frame->onNext();
    frame->onNext();
    // The page is asked first, and its own callback runs before the switch. On page 0 that gives
    // next, then kill, then set on page 1, the ID it answered.
    EXPECT_EQ(events, (Events{"0:next", "0:kill", "1:set", "1:next", "1:kill", "2:set"}));
    EXPECT_EQ(frame->selectedViewID(), 2);
    EXPECT_EQ(view.shownPages(), std::vector<std::size_t>{2});

    events.clear();
    frame->onBack();
    EXPECT_EQ(events, (Events{"2:back", "2:kill", "1:set"}));
    EXPECT_EQ(view.shownPages(), std::vector<std::size_t>{1});
}

// Page 0 answers Back with its own ID, so no switch follows and neither a kill nor a set is
// recorded. The marker is disabled, which is separate from being lit: markerOn stays as it was.
TEST_F(WizardFlow, BackOnPage0OnlyTurnsTheFirstMarkerOff) {
    buildOn(0);
    const auto markersBefore = view.markerOn;
    frame->onBack();
    EXPECT_EQ(events, (Events{"0:back"}));
    EXPECT_FALSE(view.markerEnabled[0]);
    EXPECT_EQ(std::count(view.markerEnabled.begin(), view.markerEnabled.end(), false), 1);
    EXPECT_EQ(view.markerOn, markersBefore);
    EXPECT_EQ(frame->selectedViewID(), 0);
    EXPECT_EQ(view.shownPages(), std::vector<std::size_t>{0});
    // Nothing turns it on again.
    frame->onNext();
    EXPECT_FALSE(view.markerEnabled[0]);
}

TEST_F(WizardFlow, APageAnsweringItsOwnIDGetsItsOwnCallbackAndNothingElse) {
    struct Case {
        int32_t id;
        bool next;
        Events expected;
    } cases[] = {
        {3, true, {"3:next"}},
        {5, true, {"5:next"}},
        {0, false, {"0:back"}},
    };
    build();
    // Activating the case's page and then clearing drops the switch events, so a case does not
    // depend on the one before it.
    for (const Case &c : cases) {
        frame->activeView(c.id);
        events.clear();
        c.next ? frame->onNext() : frame->onBack();
        EXPECT_EQ(events, c.expected) << c.id;
        EXPECT_EQ(frame->selectedViewID(), c.id);
    }
}

TEST_F(WizardFlow, APageThatMovesOnFromItsActivationLeavesTheWizardOnTheNewPage) {
    // Page 6 cannot start the device: it sends the wizard to page 3.
    page(6).whenActivated = [](RecordingPage &p) {
        // The page presses Next from within its own activation, so a second switch runs while the
        // first is still under way inside onNext().
        p.nextID = 3;
        p.onClickNextBtn();
    };
    buildOn(4);
    frame->onNext();
    // The inner switch kills page 6 and sets page 3 before the outer one returns. What the outer
    // switch does afterwards must not bring page 6 back as the selected or the shown page.
    EXPECT_EQ(events, (Events{"4:next", "4:kill", "6:set", "6:next", "6:kill", "3:set"}));
    EXPECT_EQ(frame->selectedViewID(), 3);
    EXPECT_EQ(view.shownPages(), std::vector<std::size_t>{3});
}

// A marker from 1 to 5 lights that many indicators from the left, so 3 lights the first three.
// Both 6 and 7 light all six, while 0, 8 and -1 light none.
TEST_F(WizardFlow, StepMarkers) {
    using On = std::array<bool, 6>;
    const On none{}, all{true, true, true, true, true, true};
    struct Case {
        int32_t marker;
        On expected;
    } cases[] = {
        {0, none},
        {8, none},
        {-1, none},
        {6, all},
        {7, all},
        {1, {true, false, false, false, false, false}},
        {2, {true, true, false, false, false, false}},
        {3, {true, true, true, false, false, false}},
        {4, {true, true, true, true, false, false}},
        {5, {true, true, true, true, true, false}},
    };
    build();
    for (const Case &c : cases) {
        // Each call sets all six indicators anew: after 7 has lit them all, 1 leaves just the
        // first one on.
        frame->setStepMarker(c.marker);
        EXPECT_EQ(view.markerOn, c.expected) << c.marker;
    }
}

TEST_F(WizardFlow, APageSetsTheHeaderAndTheMarkersThroughItsFrame) {
    buildOn(3);
    // The second argument becomes the step's number in the header and the first its title. The
    // third is the marker, here 3, which lights the first three indicators.
    page(3).setStepTitle("T", "3-1", 3);
    EXPECT_EQ(view.header, "Step 3-1. T");
    EXPECT_EQ(view.markerOn, (std::array<bool, 6>{true, true, true, false, false, false}));

    page(3).EnableBackBtn(false);
    page(3).EnableNextBtn(false);
    page(3).ShowBackBtn(false);
    page(3).setImageNextBtn("BT_Finish");
    page(3).setToolTipNextBtn("finish");
    page(3).setToolTipBackBtn("back");
    EXPECT_FALSE(view.backEnabled);
    EXPECT_FALSE(view.nextEnabled);
    EXPECT_FALSE(view.backShown);
    EXPECT_EQ(view.nextImage, "BT_Finish");
    EXPECT_EQ(view.nextToolTip, "finish");
    EXPECT_EQ(view.backToolTip, "back");
}

TEST_F(WizardFlow, TheTeardownRunsOnceHoweverManyWaysOutAreTaken) {
    // Page 3's Finish ends the program by Exit.
    page(3).whenNext = [](RecordingPage &p) { p.Exit(); };
    buildOn(3);
    // The first Exit tears down and reports status 0. The calls after it find the wizard torn down
    // and reach no page, and the frame's destruction adds nothing either.
    frame->onNext();         // Finish
    frame->myDeleteObject(); // the window closes
    frame->Exit();           // and another Finish
    frame->onNext();
    frame->onBack();
    frame->activeView(0);
    frame.reset();
    EXPECT_EQ(events, (Events{"3:next", "3:kill"}));
    EXPECT_EQ(view.releases, 1);
    EXPECT_EQ(endLines(), 1);
    // Exit reports its status at each call, even after the teardown, which gives the two zeros.
    // Closing by myDeleteObject() reports none.
    EXPECT_EQ(exitStatuses, (std::vector<int>{0, 0}));
}

TEST_F(WizardFlow, TheFrameGoingAwayTearsTheWizardDown) {
    buildOn(2);
    // Destroying the frame is a full teardown: it kills the current page and writes the closing
    // line. No status is reported, because Exit was not called.
    frame.reset();
    EXPECT_EQ(events, (Events{"2:kill"}));
    EXPECT_EQ(endLines(), 1);
    EXPECT_TRUE(exitStatuses.empty());
}

TEST_F(WizardFlow, FinishOnThePlaybackPageAnsweredCancelChangesNothing) {
    buildOn(8);
    alerts.answer(ui::kAlertCancel);
    frame->onNext();
    EXPECT_EQ(events, (Events{"8:next"}));
    EXPECT_FALSE(frame->tornDown());
    EXPECT_EQ(frame->selectedViewID(), 8);
    EXPECT_EQ(view.shownPages(), std::vector<std::size_t>{8});
    EXPECT_EQ(endLines(), 0);
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(alerts.asked[0].message, "MSG_EXIT");
    EXPECT_TRUE(alerts.asked[0].yesNo);

    // The refused exit leaves nothing behind, so the same Next asks again. The events were not
    // cleared, which is why 8:next appears twice before the kill.
    alerts.answer(ui::kAlertOK);
    frame->onNext();
    EXPECT_EQ(events, (Events{"8:next", "8:next", "8:kill"}));
    EXPECT_EQ(endLines(), 1);
    EXPECT_EQ(exitStatuses, std::vector<int>{0});
}

TEST_F(WizardFlow, WithoutAPageOfTheCurrentIDNoCallbackIsSentAndAllPagesAreHidden) {
    buildOn(1);
    // An ID without a page still counts as a switch: page 1 is killed and hidden, and nothing
    // takes its place. From then on the current page is null, which Next and Back must cope with.
    frame->activeView(42);
    EXPECT_EQ(events, (Events{"1:kill"}));
    EXPECT_TRUE(view.shownPages().empty());
    EXPECT_EQ(frame->getCurrentActiveView(), nullptr);
    frame->onNext();
    frame->onBack();
    EXPECT_EQ(events, (Events{"1:kill"}));
}

TEST_F(WizardFlow, HelpAndAbout) {
    build();
    frame->onHelp();
    ASSERT_EQ(workspace.requests.size(), 1u);
    EXPECT_EQ(workspace.requests[0].target,
              "https://support.zavrik.example/palindor/ug.php?pd=PLD&lang=en&os=Mac");
    frame->onAbout();
    EXPECT_EQ(aboutBoxes, 1);
}

TEST_F(WizardFlow, ThePagesShareOneStateThroughTheirFrame) {
    build();
    page(0).state().g_SelectInputVideoPlayer = 4;
    EXPECT_EQ(page(2).state().g_SelectInputVideoPlayer, 4);
    // Comparing the addresses shows that there is one object, not copies kept in step.
    EXPECT_EQ(&page(2).state(), &frame->state());

    // Folder and file name are kept whole, however long.
    const std::string folder = "/media/" + std::string(250, 'a') + "/" + std::string(250, 'b');
    // The path is 508 characters long, but each of its two long folder names has 250, within the
    // 255 bytes Linux file systems commonly allow for one name.
    EXPECT_TRUE(page(4).setRecordingFolder(folder));
    EXPECT_EQ(page(8).getRecordingFolder(), folder);
    const std::string name = std::string(240, 'n') + " (1).mp4";
    page(6).setRecordingFilename(name);
    EXPECT_EQ(page(8).getRecordingFilename(), name);
    // A path no file could be written under is refused; the folder stays.
    EXPECT_FALSE(page(4).setRecordingFolder("/media/" + std::string(256, 'c')));
    EXPECT_FALSE(page(4).setRecordingFolder(""));
    // Both refusals, of a name of 256 characters and of an empty path, must leave the earlier
    // folder in place for all pages.
    EXPECT_EQ(page(8).getRecordingFolder(), folder);
}

// Each trademark sign in the text is replaced, not just the first, and a text without one comes
// back unchanged.
TEST(WizardMenu, TheProductNameCarriesTheRegisteredSign) {
    EXPECT_EQ(tavrel::menuProductName("About ZAVRIK™ Palindor"), "About ZAVRIK® Palindor");
    EXPECT_EQ(tavrel::menuProductName("ZAVRIK™ Palindor Help, ZAVRIK™ Palindor"),
              "ZAVRIK® Palindor Help, ZAVRIK® Palindor");
    EXPECT_EQ(tavrel::menuProductName("Help"), "Help");
}

} // namespace
