// Tavrel's own pages in its window, under X: the walk from the source page
// through the cable and connection pages, where Next finds the simulated
// TQ500 (TQ500_SIMULATOR, set for this folder), to the time and folder
// page; each page with its header and markers, and a screenshot of each
// setup page in the build tree.

#include "Tavrel/Shell/Tamrino_AppDelegate.h"

#include "Platform/app/program_info.h"
#include "Platform/audio/virtual_audio_hardware.h"
#include "Platform/capture/scripted_v4l2_device.h"
#include "Platform/capture/system_capture_backend.h"
#include "Tavrel/Controls/BButton.h"
#include "tests/support/gl_test_app.h"
#include "tests/support/program_log.h"
#include "tests/support/qt_application.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/screens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using namespace tavrel;

// Tavrel's window holds OpenGL views (the player of the last step): the
// GL tests' application.
class SetupWalk : public testing::Test {
protected:
    SetupWalk() {
        platform::setProgramInfo({"Tavrel", "2.0", "", ""});
        platform::setWorkspace(&workspace);
    }
    ~SetupWalk() override {
        delegate.reset();
        platform::setWorkspace(nullptr);
        platform::setProgramInfo({});
    }

    QApplication &application = testing_support::glTestApplication(); // first

    QWidget *child(const char *name) {
        return delegate->window().findChild<QWidget *>(QString::fromLatin1(name));
    }
    std::string header() { return static_cast<QLabel *>(child("mTitle"))->text().toStdString(); }
    // Markers 1 to 6, on or off.
    std::string markers() {
        std::string on;
        for (int i = 1; i <= 6; ++i)
            on += static_cast<QAbstractButton *>(
                      child(QStringLiteral("mStepIndicator%1").arg(i).toLatin1().constData()))
                          ->isChecked()
                      ? '1'
                      : '0';
        return on;
    }
    // The page shown now (its object name).
    std::string shownPage() {
        std::string shown;
        for (BaseView *page : delegate->frame().pages())
            if (page->isVisible())
                shown += page->objectName().toStdString();
        return shown;
    }
    void next() {
        static_cast<QAbstractButton *>(child("mNextBtn"))->click();
        QApplication::processEvents();
    }
    void screenshot(const char *name) {
        QApplication::processEvents();
        delegate->window().grab().save(
            QString::fromStdString(testing_support::screenshotPath(name).string()));
    }

    testing_support::ProgramLogCapture log; // first: the test's HOME
    testing_support::RecordingWorkspace workspace;
    // No LM52 or TQ300: the simulated TQ500 is found.
    platform::ScriptedV4l2Device noNodes;
    platform::VirtualAudioHardware audio;
    platform::SystemCaptureBackend backend{noNodes, noNodes, audio};
    platform::ScopedCaptureBackend installed{backend};
    std::unique_ptr<Tamrino_AppDelegate> delegate;
};

TEST_F(SetupWalk, FromTheSourceToTheTimeAndFolderPageOnTheSimulatedTQ500) {
    SKIP_UNDER_THREAD_SANITIZER();
    ASSERT_NE(std::getenv("TQ500_SIMULATOR"), nullptr);
    delegate = std::make_unique<Tamrino_AppDelegate>();
    delegate->applicationDidFinishLaunching();
    QApplication::processEvents();

    struct Step {
        const char *page;
        const char *header;
        const char *markers;
        const char *screenshot;
    };
    const Step steps[] = {
        {"mStep1View", "Step 1. Choose your video source", "100000", "tavrel_page0_source"},
        {"mStep2View", "Step 2. Choose the cable", "110000", "tavrel_page1_cable"},
        {"mStep3View", "Step 3. Connect your video source", "111000", "tavrel_page2_connection"},
        {"mStep4View", "Step 4. Set the recording time and folder", "111100",
         "tavrel_page4_time_and_folder"},
    };
    for (const Step &step : steps) {
        EXPECT_EQ(shownPage(), step.page);
        EXPECT_EQ(header(), step.header) << step.page;
        EXPECT_EQ(markers(), step.markers) << step.page;
        screenshot(step.screenshot);
        if (&step != &steps[std::size(steps) - 1])
            next();
    }
    EXPECT_EQ(delegate->frame().logic().state().g_DeviceModel, kDeviceTQ500);
    EXPECT_EQ(static_cast<QLabel *>(child("mTimeLabel"))->text(), "1:00:00");

    // The two information pages, shown as the frame shows them.
    delegate->frame().logic().activeView(kPageNoDevice);
    EXPECT_EQ(header(), "Step 3-1. Information");
    screenshot("tavrel_page3_no_device");
    delegate->frame().logic().activeView(kPageDriverMissing);
    EXPECT_EQ(header(), "Step 4-1. Information");
    EXPECT_EQ(markers(), "111100");
    screenshot("tavrel_page5_driver_missing");
}

} // namespace
