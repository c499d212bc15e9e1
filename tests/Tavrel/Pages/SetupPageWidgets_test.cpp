// The setup pages' widgets over their logic: the outlets by name where the
// page images have them, the choice buttons, the pictures, and page 4's
// slider, path control and folder chooser.

#include "Tavrel/Pages/FolderPathControl.h"
#include "Tavrel/Pages/NoDeviceInstallView.h"
#include "Tavrel/Pages/NoDeviceView.h"
#include "Tavrel/Pages/Step1View.h"
#include "Tavrel/Pages/Step2View.h"
#include "Tavrel/Pages/Step3View.h"
#include "Tavrel/Pages/Step4View.h"
#include "Tavrel/Pages/WizardPages.h"

#include "Platform/app/clock.h"
#include "Platform/app/localization.h"
#include "Platform/app/preferences.h"
#include "Platform/app/program_info.h"
#include "Tavrel/Common/FreeSpace.h"
#include "Tavrel/Controls/BButton.h"
#include "Tavrel/Controls/BSlider.h"
#include "tests/Tavrel/Pages/page_fakes.h"
#include "tests/support/program_log.h"
#include "tests/support/qt_application.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/scripted_scheduler.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/modal_driver.h"
#include "tests/support/ui/scripted_alerts.h"
#include "tests/support/wizard_fakes.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

using namespace tavrel;
using testing_support::RecordingWorkspace;
using testing_support::TempDir;

// Runs the event loop until the driver has used its steps and no modal
// window is left (the folder chooser is a sheet: it does not block).
bool runModalSteps(const testing_support::ModalDriver &modal) {
    // Call this after the step was queued and the chooser opened. It returns false when time runs
    // out, so a chooser that never closes fails the test instead of hanging it.
    QElapsedTimer waited;
    waited.start();
    // Both conditions are needed: steps left means that the window was not dealt with yet, and an
    // active modal window means that it is still closing after its last step.
    while (modal.stepsLeft() > 0 || QApplication::activeModalWidget()) {
        if (waited.elapsed() > 10000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The same answer for each path, so nothing a page shows depends on the disk of the machine that
// runs the tests.
struct NoFreeSpace final : ui::FreeSpace {
    uint64_t freeSpaceFromFileOnDrive(const std::string &) const override { return 0; }
};

// Pages are built with real Qt widgets, but on a virtual clock, preferences in memory and a
// recording workspace. A test thus neither waits for real time nor opens anything nor changes the
// user's settings.
class SetupPageWidgets : public testing_support::WithApplication<QApplication> {
protected:
    // Connects the page's logic to the fake frame, which must happen before awakeFromNib() or
    // onSetActive(), as these work on the frame's wizard state. Neither is called here: a test
    // calls them itself when it needs them. The caller owns the page.
    template <class Page> std::unique_ptr<Page> make() {
        auto page = std::make_unique<Page>(context);
        page->logic().setParent(&frame);
        page->resize(580, 380);
        return page;
    }
    // Gives null when no child has both this name and this type. The search goes through all
    // levels below the page.
    template <class Widget = QWidget> static Widget *child(QWidget &page, const char *name) {
        return page.findChild<Widget *>(QString::fromLatin1(name));
    }

    testing_support::ProgramLogCapture log;
    // Stands before the scheduler, which is built on it; members are constructed in the order of
    // their declaration.
    platform::VirtualClock clock;
    testing_support::ScriptedScheduler scheduler{clock};
    platform::MemoryPreferenceDomain prefs;
    NoFreeSpace freeSpace;
    RecordingWorkspace workspace;
    pages_testing::FakeDeviceProbe probe;
    testing_support::ScriptedAlerts alerts; // any alert fails the test
    // Built from the members above, so it has to stay below them.
    PageContext context{scheduler, prefs, freeSpace, workspace, alerts, nullptr, &probe};
    // Shared by all pages of one test, so a choice made on one page is seen by the next.
    testing_support::FakeWizardFrame frame;
};

TEST_F(SetupPageWidgets, OutletsStandWhereThePageImagesHaveThem) {
    struct Case {
        QWidget *page;
        const char *outlet;
        // Relative to the outlet's parent widget, as QWidget::geometry() gives it.
        QRect geometry; // top-left, as the image table gives it
    };
    // The pages are kept in these variables because the table below holds plain pointers to them.
    auto source = make<Step1View>();
    auto cable = make<Step2View>();
    auto connection = make<Step3View>();
    auto noDevice = make<NoDeviceView>();
    auto timeAndFolder = make<Step4View>();
    auto driver = make<NoDeviceInstallView>();
    const Case cases[] = {
        {source.get(), "mCamcorder", {30, 90, 160, 110}},
        {source.get(), "mVCR", {210, 90, 160, 110}},
        {source.get(), "mSettopbox", {390, 220, 160, 110}},
        {source.get(), "mTextDescription", {20, 14, 540, 44}},
        {cable.get(), "mComposite", {70, 120, 200, 140}},
        {cable.get(), "mSVideo", {310, 120, 200, 140}},
        {connection.get(), "mConnectImage", {20, 60, 540, 250}},
        {connection.get(), "mNote", {20, 324, 540, 48}},
        {noDevice.get(), "mDeviceImage", {20, 60, 540, 250}},
        {timeAndFolder.get(), "mTimeSlider", {88, 120, 340, 24}},
        {timeAndFolder.get(), "mTimeLabel", {440, 114, 110, 32}},
        {timeAndFolder.get(), "mPathControl", {88, 262, 340, 28}},
        {timeAndFolder.get(), "mSetFolderBtn", {440, 260, 110, 32}},
        {driver.get(), "mInstall", {190, 150, 200, 110}},
    };
    for (const Case &c : cases) {
        QWidget *outlet = child(*c.page, c.outlet);
        ASSERT_NE(outlet, nullptr) << c.outlet;
        EXPECT_EQ(outlet->geometry(), c.geometry) << c.outlet;
    }
    // For these two only their existence is checked, not their place.
    for (const char *outlet : {"mTimeStatic", "mFolderLabel"})
        EXPECT_NE(child(*timeAndFolder, outlet), nullptr) << outlet;
    EXPECT_EQ(child<QLabel>(*driver, "mTextDescription")->text().toStdString(),
              platform::localizedString("NODEVICEINSTALL_TEXT_DESC"));
}

TEST_F(SetupPageWidgets, AClickedSourceBecomesTheChosenDisabledButton) {
    auto page = make<Step1View>();
    page->logic().awakeFromNib();
    auto *vcr = child<BButton>(*page, "mVCR");
    auto *console = child<BButton>(*page, "mGameconsole");
    // The chosen button is the disabled one, so the user cannot choose it again.
    EXPECT_FALSE(vcr->isEnabled()) << "the VCR at first";
    EXPECT_EQ(vcr->text(), "VCR");
    EXPECT_EQ(vcr->titleColor(), QColor(Qt::white));
    // click() does nothing on a disabled button, so this also relies on the console not being the
    // first choice.
    console->click();
    EXPECT_FALSE(console->isEnabled());
    EXPECT_TRUE(vcr->isEnabled());
    // The wizard state keeps the choice as the index of the button.
    EXPECT_EQ(frame.wizardState.g_SelectInputVideoPlayer, 4);

    auto cable = make<Step2View>();
    cable->logic().awakeFromNib();
    child<BButton>(*cable, "mSVideo")->click();
    EXPECT_EQ(frame.wizardState.g_SelectVideoCable, 1);
    // Composite was the first choice; choosing the other cable has to enable it again.
    EXPECT_TRUE(child<BButton>(*cable, "mComposite")->isEnabled());
}

TEST_F(SetupPageWidgets, APictureNameWithoutAnImageKeepsThePicture) {
    PictureView view;
    view.showPicture("LM52/TV-RCA");
    EXPECT_EQ(view.pictureName(), "LM52/TV-RCA");
    EXPECT_FALSE(view.pixmap().isNull());
    // The name goes with the picture that is shown and not with the last one asked for, so a
    // failed call changes neither.
    view.showPicture("LM52/No-Such-Picture");
    EXPECT_EQ(view.pictureName(), "LM52/TV-RCA");
    EXPECT_FALSE(view.pixmap().isNull());
}

// A drop of the local file or folder on the widget, as a file manager
// sends it; whether the widget took it.
bool drop(QWidget &target, const std::filesystem::path &path) {
    // Both events below refer to this object without owning it, so it has to outlive them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
    const QPoint at(10, 10);
    // Sent first, as in a real drag. Its own answer is not looked at.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event is sent out as refused, so if it is accepted afterwards, the widget itself has
    // taken it.
    dropped.ignore();
    QApplication::sendEvent(&target, &dropped);
    return dropped.isAccepted();
}

TEST_F(SetupPageWidgets, ADroppedFileIsRefusedAndADroppedFolderTakenAndStored) {
    TempDir dir;
    std::ofstream(dir.path() / "clip.mp4") << "x";
    auto page = make<Step4View>();
    page->logic().awakeFromNib();
    auto *path = child<FolderPathControl>(*page, "mPathControl");
    const std::string before = path->path();
    ASSERT_EQ(before, frame.wizardState.g_RecordFolder);

    // A file leaves all three places as they were: the control, the wizard state and the
    // preferences. The missing key also shows that preparing the page did not store its first
    // folder.
    EXPECT_FALSE(drop(*path, dir.path() / "clip.mp4"));
    EXPECT_EQ(path->path(), before);
    EXPECT_EQ(frame.wizardState.g_RecordFolder, before);
    EXPECT_FALSE(prefs.contains("RecordingFolder"));

    // An accepted folder has to reach all three places, or the page, the recording and the next
    // start would disagree.
    EXPECT_TRUE(drop(*path, dir.path()));
    EXPECT_EQ(path->path(), dir.path().string());
    EXPECT_EQ(frame.wizardState.g_RecordFolder, dir.path().string());
    EXPECT_EQ(prefs.stringForKey("RecordingFolder"), dir.path().string());
}

TEST_F(SetupPageWidgets, TheFolderBarOpensAComponentAndShowsTheTail) {
    auto page = make<Step4View>();
    auto *path = child<FolderPathControl>(*page, "mPathControl");
    // The path is set on the control directly, so the page's logic need not be prepared here.
    path->setPath("/home/ann/Videos/Palindor");
    std::vector<std::string> titles;
    for (const auto &segment : path->segments())
        titles.push_back(segment.component.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"/", "home", "ann", "Videos", "Palindor"}));

    // The root is a segment of its own at index 0, which puts "Videos" at index 3.
    const QRect videos = path->segments()[3].rect;
    // A double click opens the folder up to and including the clicked component, so "Palindor" is
    // missing from the expected target.
    QTest::mouseDClick(path, Qt::LeftButton, Qt::NoModifier, videos.center());
    ASSERT_EQ(workspace.requests.size(), 1u);
    EXPECT_EQ(workspace.requests[0].target, "/home/ann/Videos");

    // A path longer than the control: its head is elided, its tail shown.
    path->setPath("/" + std::string(40, 'a') + "/" + std::string(40, 'b') + "/tapes");
    const auto segments = path->segments();
    // Stops the test on an empty list, on which front() and back() must not be called.
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.back().component.title, "tapes");
    // The path has 88 characters, too many for the control. The root is the first part to go,
    // while the last component must end within the control's width.
    EXPECT_NE(segments.front().component.title, "/");
    EXPECT_LE(segments.back().rect.right(), path->width());
}

TEST_F(SetupPageWidgets, TheSliderShowsAndStoresTheLimit) {
    auto page = make<Step4View>();
    page->logic().awakeFromNib();
    // Called in the order of a real run: the page is prepared once and then shown.
    page->logic().onSetActive();
    auto *slider = child<BSlider>(*page, "mTimeSlider");
    auto *label = child<QLabel>(*page, "mTimeLabel");
    // The slider counts minutes: 60 is shown as 1:00:00.
    EXPECT_EQ(slider->value(), 60);
    EXPECT_EQ(label->text(), "1:00:00");
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 360);
    // The scale begins at 0, but a limit of 0 is not taken: the slider moves on to 1 and the label
    // shows one minute.
    slider->setValue(0);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_EQ(label->text(), "0:01:00");
    slider->setValue(360);
    EXPECT_EQ(label->text(), "6:00:00");
    // Stored in minutes as well, as a floating-point number.
    EXPECT_EQ(prefs.floatForKey("RecordingTime"), 360.0f);
}

TEST_F(SetupPageWidgets, TheFolderChooserTakesOnlyAnAcceptedFolder) {
    TempDir dir;
    auto page = make<Step4View>();
    page->logic().awakeFromNib();
    const std::string before = frame.wizardState.g_RecordFolder;
    testing_support::ModalDriver modal;
    QString title, accept;
    // The step is queued before the chooser opens and runs while it is open. It refers to the
    // local variables above, so they have to live until runModalSteps() returns.
    modal.whileOpen([&](QWidget *window) {
        auto *panel = qobject_cast<QFileDialog *>(window);
        // Inside the lambda a failed assertion leaves just the lambda, not the test.
        ASSERT_NE(panel, nullptr);
        title = panel->windowTitle();
        accept = panel->labelText(QFileDialog::Accept);
        EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(panel->testOption(QFileDialog::ShowDirsOnly));
        panel->reject();
    });
    // Returns while the chooser is still open, so the result can be checked only after
    // runModalSteps().
    page->onGetRecordFolder();
    ASSERT_TRUE(runModalSteps(modal));
    EXPECT_EQ(title, "Choose a file object");
    EXPECT_EQ(accept, "Choose");
    // A cancelled chooser leaves the folder as it was.
    EXPECT_EQ(frame.wizardState.g_RecordFolder, before);

    modal.whileOpen([&](QWidget *window) {
        auto *panel = qobject_cast<QFileDialog *>(window);
        ASSERT_NE(panel, nullptr);
        // Into the folder, nothing selected in it: the folder is the choice.
        panel->setDirectory(QString::fromStdString(dir.path().string()));
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog *>(panel)->accept(); // the Choose button
    });
    page->onGetRecordFolder();
    ASSERT_TRUE(runModalSteps(modal));
    EXPECT_EQ(frame.wizardState.g_RecordFolder, dir.path().string());
    EXPECT_EQ(child<FolderPathControl>(*page, "mPathControl")->path(), dir.path().string());
}

TEST_F(SetupPageWidgets, TheDriverPagesButtonOpensTheShippedHelpPage) {
    TempDir bundle;
    std::ofstream(bundle.path() / "DriverHelp.html") << "<html></html>";
    // The program information takes the resource folder relative to the folder of the executable,
    // so the temporary folder is expressed that way.
    const auto relative =
        std::filesystem::relative(bundle.path(), platform::executablePath().parent_path());
    // Has to be set before the click, which looks for the help page in this folder.
    platform::setProgramInfo({"Tavrel", "2.0", "", relative.string()});
    auto page = make<NoDeviceInstallView>();
    child<BButton>(*page, "mInstall")->click();
    // The information outlives the test, so it is reset before the first assertion that could end
    // the test early.
    platform::setProgramInfo({});
    ASSERT_EQ(workspace.requests.size(), 1u);
    // Paths are compared by their text and not on disk, so the target must arrive without the ".."
    // steps of the relative path.
    EXPECT_EQ(std::filesystem::path(workspace.requests[0].target),
              bundle.path() / "DriverHelp.html");
}

} // namespace
