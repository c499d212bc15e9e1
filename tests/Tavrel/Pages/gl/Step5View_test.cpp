// Page 6's widget on the test run's X server, on an engine that paints a
// frame ring and draws it from a thread of its own, as the playback
// controller does: the outlets by name and frame, and full screen (the
// window on the whole screen with the preview drawing in it, Esc and a
// double-click leaving it, a single click not, the screen going away or
// changing its size).

#include "Tavrel/Pages/Step5View.h"

#include "Platform/app/preferences.h"
#include "Platform/app/scheduler.h"
#include "Tavrel/AV/RKVideoView.h"
#include "Tavrel/Common/FreeSpace.h"
#include "Tavrel/Pages/WizardPages.h"
#include "tests/Tavrel/AV/frame_pictures.h"
#include "tests/support/gl_test_app.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/screens.h"
#include "tests/support/wizard_fakes.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace frame_pictures;

// A ring of four frames of one colour, shown from a thread of its own
// every 33 ms under a try-lock of the view lock.
class PaintingEngine final : public tavrel::PlaybackEngine {
public:
    // The ring is sized once and never resized, so the pointer handed to a view through setBufs
    // stays good as long as the engine lives; paint changes the pictures in place.
    PaintingEngine() : mRing(4 * kFrameBytes) { paint(kYellow); }
    // A std::thread that is still joinable when destroyed ends the program, and run reads the
    // members, so the thread is joined here before any of them goes.
    ~PaintingEngine() override { stopPlaying(); }

    // Fills all four frames under the lock that run draws under, so a repaint during playback
    // never shows a frame half in the old colour and half in the new.
    void paint(Ycc colour) {
        std::lock_guard<std::recursive_mutex> lock(mViewLock);
        for (int i = 0; i < 4; ++i)
            fill2vuy(mRing.data() + i * kFrameBytes, colour);
    }

    void setFormat(unsigned long) override {}
    void setVolume(float) override {}
    // A joinable thread is the mark of a started engine: a second call returns 0 without starting
    // another thread. After stopPlaying has joined it, the engine can be started again.
    int startPlaying() override {
        if (mThread.joinable())
            return 0;
        std::lock_guard<std::recursive_mutex> lock(mViewLock);
        // Set before the thread exists, because run tests it first and would return at once on
        // false.
        mPlaying = true;
        if (mView)
            mView->setBufs(mRing.data(), kFrameBytes, 4);
        mThread = std::thread([this] { run(); });
        return 0;
    }
    // The thread is joined before the view loses its buffers, so no drawing can follow
    // setBufs(nullptr, 0, 0). Because run only tries the lock, a caller holding the view lock does
    // not block the join; it takes about one 33 ms sleep at the longest, plus a drawing already
    // begun.
    void stopPlaying() override {
        if (!mThread.joinable())
            return;
        mPlaying = false;
        mThread.join();
        std::lock_guard<std::recursive_mutex> lock(mViewLock);
        if (mView)
            mView->setBufs(nullptr, 0, 0);
    }
    bool isPlaying() const override { return mPlaying; }
    void setVideoAspectratioH(int, int) override {}
    int startRecordingToPath(const std::string &) override { return -98; }
    bool isRecording() const override { return false; }
    void getAudioLevels(float levels[2]) override { levels[0] = levels[1] = -1.0f; }
    // The mutex is recursive, so a thread holding this lock may still call setVideoView, paint or
    // startPlaying, which take it again. The unlock must come from the same thread.
    void lockVideoView() override { mViewLock.lock(); }
    void unlockVideoView() override { mViewLock.unlock(); }
    // The old view gives up the ring before the new one gets it, all under the lock, so run never
    // draws with a half-made change. A null view just detaches. With the engine stopped, the new
    // view gets no buffers until startPlaying hands them over.
    void setVideoView(RKFrameView *view) override {
        std::lock_guard<std::recursive_mutex> lock(mViewLock);
        if (mView)
            mView->setBufs(nullptr, 0, 0);
        mView = view;
        if (mView && mPlaying)
            mView->setBufs(mRing.data(), kFrameBytes, 4);
    }
    const void *noticeSender() const override { return this; }

private:
    void run() {
        for (uint64_t n = 0; mPlaying; ++n) {
            // If another thread holds the lock, this round draws nothing instead of waiting. The
            // counter still advances, so a frame is skipped: n = 5 shows frame 1 whether or not n
            // = 4 was drawn.
            std::unique_lock<std::recursive_mutex> lock(mViewLock, std::try_to_lock);
            if (lock.owns_lock() && mView) {
                mView->setActiveFrameIndex(n % 4);
                mView->drawRect();
            }
            // Releases the lock before the sleep. Held through the 33 ms, it would leave other
            // threads hardly a moment in which to take it.
            lock = {};
            std::this_thread::sleep_for(33ms);
        }
    }

    std::vector<uint8_t> mRing;
    std::recursive_mutex mViewLock;
    RKFrameView *mView = nullptr; // under mViewLock
    // Atomic because stopPlaying clears it without the lock while run reads it from the other
    // thread.
    std::atomic<bool> mPlaying{false};
    std::thread mThread;
};

class Step5ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::glTestApplication();
        page = std::make_unique<tavrel::Step5View>(context, engine);
        page->pageLogic().setParent(&frame);
        page->pageLogic().awakeFromNib();
        page->setBkImageName(QStringLiteral("SubStep5"));
        page->resize(580, 380);
        page->show();
        // The page is on the X server before it is made active, so the preview has a window to
        // draw in when the tests look at it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        page->pageLogic().onSetActive();
    }
    void TearDown() override {
        page->pageLogic().onKillActive();
        page.reset();
        // Widgets given to deleteLater are deleted only when such events are delivered. Delivering
        // them here keeps one test's leftovers out of the next test's list of top-level widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Hidden windows are left out, since a closed one may stay among the top-level widgets until
    // it is deleted.
    std::vector<tavrel::FullScreenWindow *> shownFullScreenWindows() const {
        std::vector<tavrel::FullScreenWindow *> shown;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *window = dynamic_cast<tavrel::FullScreenWindow *>(widget))
                if (window->isVisible())
                    shown.push_back(window);
        return shown;
    }
    // The preview shows `colour` at its centre.
    bool previewShows(Rgb colour) {
        return QTest::qWaitFor(
            [&] {
                // Asked for anew in each round, so the check follows the page when full screen
                // puts another view in place of the old one. An empty grab counts as not yet shown
                // and is tried again, for up to 5 s.
                RKVideoView *view = page->previewView();
                const QImage image = view->grabFramebuffer();
                return !image.isNull() &&
                       colourNear(image, image.width() / 2, image.height() / 2, colour, 8);
            },
            5000);
    }
    bool previewIsInThePage() const {
        RKVideoView *view = page->previewView();
        return view->parentWidget() == page.get() &&
               view->geometry() == tavrel::recordingPageRect(tavrel::kCaptureViewFrame);
    }

    // Members are built in this order and destroyed in reverse: the context needs the services
    // above it, and the page, made in SetUp from context and engine, must go before both.
    platform::QtScheduler scheduler;
    platform::MemoryPreferenceDomain prefs;
    ui::VolumeFreeSpace freeSpace;
    testing_support::RecordingWorkspace workspace;
    testing_support::FakeWizardFrame frame;
    tavrel::PageContext context{scheduler, prefs, freeSpace, workspace, frame.alerts, nullptr};
    PaintingEngine engine;
    std::unique_ptr<tavrel::Step5View> page;
};

TEST_F(Step5ViewTest, OutletsAreNamedAndLaidOutOnThePage) {
    const struct {
        const char *name;
        // Measured from the lower left corner, y upwards; recordingPageRect turns it into the
        // widget's geometry.
        QRectF bottomLeft;
    } cases[] = {
        {"captureView", {26, 115.5, 320, 240}},     {"audioLevelMeterL", {19.8, 69.5, 100, 5}},
        {"audioLevelMeterR", {19.8, 63.5, 100, 5}}, {"mTimeIndicator", {14, 10.5, 306, 20}},
        {"mTimeText", {19.8, 24, 260, 20}},         {"mPercentText", {270, 24, 46, 20}},
        {"mVoulmeSlider", {123.5, 60, 138, 20}},    {"mVoulmeText", {273.7, 57, 45, 20}},
    };
    for (const auto &c : cases) {
        QWidget *child = page->findChild<QWidget *>(QString::fromLatin1(c.name));
        ASSERT_NE(child, nullptr) << c.name;
        EXPECT_EQ(child->geometry(), tavrel::recordingPageRect(c.bottomLeft)) << c.name;
    }
    for (const char *name : {"mRec", "mStop", "mFullScreen", "mSecondText", "mRecText",
                             "mFileNameText", "mRadio43", "mRadio169"})
        EXPECT_NE(page->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(page->objectName(), "mStep5View");
    ASSERT_TRUE(previewShows({255, 255, 0}));
    ASSERT_TRUE(page->grab().save(
        QString::fromStdString(testing_support::screenshotPath("Step5View_fake_engine").string())));
}

TEST_F(Step5ViewTest, FullScreenCoversTheScreenAndTheNewPreviewKeepsDrawing) {
    ASSERT_TRUE(previewShows({255, 255, 0}));
    tavrel::Step5ViewLogic &logic = page->pageLogic();
    logic.setFullscreen(true);
    // Asking twice must leave one window, not open a second over the first.
    logic.setFullscreen(true);
    ASSERT_EQ(shownFullScreenWindows().size(), 1u);
    tavrel::FullScreenWindow *window = shownFullScreenWindows().front();
    QScreen *screen = page->screen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->geometry(), screen->geometry());
    EXPECT_EQ(page->previewView()->window(), window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->previewView()->size() == window->size(); }));
    ASSERT_TRUE(previewShows({255, 255, 0}));
    // Counted before the repaint. Ten more frames at 33 ms each are about a third of a second of
    // steady drawing, which a single late frame could not pass for.
    const uint64_t drawn = page->previewView()->framesDrawn();
    engine.paint(kCyan);
    ASSERT_TRUE(previewShows({0, 255, 255}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->previewView()->framesDrawn() >= drawn + 10; }));
    ASSERT_TRUE(window->grab().save(
        QString::fromStdString(testing_support::screenshotPath("Step5View_full_screen").string())));

    // The shape holds in full screen and after it.
    logic.on16_9();
    // A width of 640 at 16:9 gives 640 * 9 / 16 = 360 lines. It is read again after full screen,
    // as the shape must carry over to the preview back in the page.
    EXPECT_EQ(page->previewView()->drawHeight(), 360);
    logic.setFullscreen(false);
    EXPECT_TRUE(previewIsInThePage());
    EXPECT_EQ(page->previewView()->drawHeight(), 360);
    ASSERT_TRUE(previewShows({0, 255, 255}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shownFullScreenWindows().empty());
}

TEST_F(Step5ViewTest, EscAndADoubleClickLeaveFullScreenASingleClickDoesNot) {
    tavrel::Step5ViewLogic &logic = page->pageLogic();
    // A double-click in the page's preview enters; elsewhere on the page
    // it does nothing.
    QTest::mouseDClick(page.get(), Qt::LeftButton, {}, QPoint(500, 360));
    EXPECT_FALSE(logic.fullScreen());
    // The middle of the 320 x 240 preview. The point tried before, x = 500, lies to the right of
    // it, as the preview ends at x = 346.
    QTest::mouseDClick(page->previewView(), Qt::LeftButton, {}, QPoint(160, 120));
    ASSERT_TRUE(logic.fullScreen());
    tavrel::FullScreenWindow *window = page->fullScreenPresentation().window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // Clicked on the preview and on the window itself, as either could take a click as a wish to
    // leave.
    QTest::mouseClick(page->previewView(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(logic.fullScreen());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(logic.fullScreen());
    EXPECT_TRUE(previewIsInThePage());

    logic.onFullScreen();
    // Fetched again, because the earlier pointer belongs to the full screen that Esc ended.
    window = page->fullScreenPresentation().window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::mouseDClick(page->previewView(), Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_FALSE(logic.fullScreen());
    EXPECT_TRUE(previewIsInThePage());
    ASSERT_TRUE(previewShows({255, 255, 0}));
}

TEST_F(Step5ViewTest, ARemovedScreenBringsThePreviewBackAndAResizedOneIsFollowed) {
    tavrel::Step5ViewLogic &logic = page->pageLogic();
    tavrel::FullScreenPresentation &presentation = page->fullScreenPresentation();
    logic.setFullscreen(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(presentation.window()));
    QScreen *screen = presentation.screen();
    ASSERT_NE(screen, nullptr);
    // Shrunk by hand first; otherwise the window would already match the screen and the check
    // below would pass without anything having followed.
    presentation.window()->setGeometry(0, 0, 300, 200);
    presentation.screenParametersDidChange(QGuiApplication::screens());
    EXPECT_EQ(presentation.window()->geometry(), screen->geometry());
    EXPECT_TRUE(logic.fullScreen());

    // An empty list stands for the window's screen having gone. Both the logic and the
    // presentation must then be out of full screen, with the preview back at its place.
    presentation.screenParametersDidChange({});
    EXPECT_FALSE(logic.fullScreen());
    EXPECT_FALSE(presentation.isOpen());
    EXPECT_TRUE(previewIsInThePage());
    ASSERT_TRUE(previewShows({255, 255, 0}));
}

} // namespace
