// The frame's widgets over its logic: the layout from the frame's image,
// the outlets by name, the pages in their container, and what the logic's
// calls show.

#include "Tavrel/Wizard/TamrinoMain.h"

#include "Tavrel/Common/Images.h"
#include "Tavrel/Wizard/WizardImageButton.h"
#include "tests/support/qt_application.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/ui/scripted_alerts.h"
#include "tests/support/wizard_fakes.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;

class RecordingPageView : public tavrel::BaseView {
public:
    RecordingPageView(int32_t id, Events &events) : BaseView(page), page(id, events) {}
    testing_support::RecordingPage page;
};

// The application comes from the base class and so exists before the frame, a widget that could
// not be built without it. The frame is also the last member, so it is destroyed before the fakes
// it refers to.
class Frame : public testing_support::WithApplication<QApplication> {
protected:
    // Pages 0 and 1 are recording pages; the others are not written yet.
    Frame()
        : frame(
              [this](int32_t id) -> tavrel::BaseView * {
                  // A null from the factory is allowed: the frame puts a plain page in that place,
                  // so there are still nine pages with their IDs and backgrounds.
                  if (id > 1)
                      return nullptr;
                  auto *view = new RecordingPageView(id, events);
                  view->page.nextID = id + 1;
                  view->page.backID = 0;
                  return view;
              },
              tavrel::TamrinoMainLogic::Services{alerts, workspace, {}, {}}) {
        frame.awakeFromNib();
    }
    // findChild also filters by type, so a child of the right name but another class gives null as
    // well.
    template <class Widget = QWidget> Widget *child(const char *name) {
        return frame.findChild<Widget *>(QString::fromLatin1(name));
    }

    Events events;
    testing_support::ScriptedAlerts alerts;
    testing_support::RecordingWorkspace workspace;
    tavrel::TamrinoMain frame;
};

TEST_F(Frame, IsLaidOutOnItsImageWithTheOutletsNamed) {
    struct Case {
        const char *name;
        QRect geometry;
    } cases[] = {
        {"mSubView", {10, 66, 580, 380}},       {"mTitle", {32, 12, 536, 44}},
        {"mGobackBtn", {364, 466, 104, 34}},    {"mNextBtn", {480, 466, 104, 34}},
        {"mStepIndicator1", {24, 467, 32, 32}}, {"mStepIndicator6", {244, 467, 32, 32}},
    };
    EXPECT_EQ(frame.size(), QSize(600, 520));
    for (const Case &c : cases) {
        ASSERT_NE(child(c.name), nullptr) << c.name;
        EXPECT_EQ(child(c.name)->geometry(), c.geometry) << c.name;
    }

    const char *names[] = {"mStep1View",    "mStep2View",   "mStep3View",
                           "mNoDeviceView", "mStep4View",   "mNoDeviceInstallView",
                           "mStep5View",    "mStep5ViewAV", "mStep6View"};
    const char *backgrounds[] = {"SubStep1", "SubStep1", "SubStep3", "SubStep3", "SubStep4",
                                 "SubStep1", "SubStep5", "SubStep5", "SubStep6"};
    const std::vector<tavrel::BaseView *> pages = frame.pages();
    // This has to stop the test on a mismatch, as the loop indexes the two tables of nine entries
    // by page ID.
    ASSERT_EQ(pages.size(), 9u);
    for (std::size_t id = 0; id < pages.size(); ++id) {
        EXPECT_EQ(pages[id]->objectName(), names[id]);
        EXPECT_EQ(pages[id]->logic().getViewID(), int32_t(id));
        EXPECT_EQ(pages[id]->bkImageName(), backgrounds[id]);
        EXPECT_EQ(pages[id]->parentWidget(), child("mSubView"));
        EXPECT_EQ(pages[id]->geometry(), QRect(0, 0, 580, 380));
        // The frame itself is not shown in these tests, so isVisible() would be false for each
        // page. isVisibleTo() tells whether the page would appear if the frame did.
        EXPECT_EQ(pages[id]->isVisibleTo(&frame), id == 0) << id;
    }
}

TEST_F(Frame, ShowsWhatTheLogicSets) {
    auto *next = child<tavrel::WizardImageButton>("mNextBtn");
    auto *back = child<tavrel::WizardImageButton>("mGobackBtn");
    EXPECT_EQ(child<QLabel>("mTitle")->text(), "Step 1. Choose your video source");
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(next->toolTip(), "Go on to the next step");
    EXPECT_TRUE(child<QAbstractButton>("mStepIndicator1")->isChecked());
    EXPECT_FALSE(child<QAbstractButton>("mStepIndicator2")->isChecked());

    frame.logic().setImageNextBtn("BT_Finish");
    EXPECT_EQ(next->image(), ui::image("BT_Finish"));
    // An unknown image name is ignored and the button keeps the picture it had.
    frame.logic().setImageNextBtn("no such image");
    EXPECT_EQ(next->image(), ui::image("BT_Finish"));

    // Next pressed: page 1 is shown; Back pressed: marker 1 is disabled.
    events.clear();
    next->click();
    EXPECT_EQ(events, (Events{"0:next", "0:kill", "1:set"}));
    EXPECT_TRUE(frame.pages()[1]->isVisibleTo(&frame));
    EXPECT_FALSE(frame.pages()[0]->isVisibleTo(&frame));
    // click() does nothing on a disabled button, and Back has been disabled since page 0, so it
    // must be enabled first.
    frame.logic().EnableBackBtn(true);
    back->click();
    // Page 1 answers Back with 0. The marker is disabled on arriving at page 0 too, not only when
    // Back is pressed while already there.
    EXPECT_FALSE(child("mStepIndicator1")->isEnabled());
    EXPECT_TRUE(frame.pages()[0]->isVisibleTo(&frame));

    frame.logic().ShowBackBtn(false);
    EXPECT_FALSE(back->isVisibleTo(&frame));
}

TEST_F(Frame, PlainPagesStayAndThePagesGoAfterTheTeardown) {
    // Page 5 is one of the plain pages, for which neither Next nor Back leads to another page.
    frame.logic().activeView(5);
    events.clear();
    frame.logic().onNext();
    frame.logic().onBack();
    EXPECT_EQ(frame.logic().selectedViewID(), 5);

    // A QPointer turns null by itself when its object is destroyed, so it can be asked about the
    // page after the frame has let go of it.
    QPointer<tavrel::BaseView> page0 = frame.pages()[0];
    frame.logic().myDeleteObject();
    EXPECT_TRUE(frame.pages().empty());
    // Let go once the event loop is back, not inside the teardown.
    EXPECT_FALSE(page0.isNull());
    // No event loop runs in this test, so the deferred deletions are delivered by hand; the null
    // receiver means those of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page0.isNull());
}

} // namespace
