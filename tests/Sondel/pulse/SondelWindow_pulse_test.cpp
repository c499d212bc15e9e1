// Sondel's shell and window on the test services' PulseAudio and X server,
// with a 997 Hz sine source of the test's own as the saved input: the
// meters rise, the spectrum's largest band is the one holding 997 Hz, and a
// recording of three seconds, stopped with the stop button, becomes a row
// with the file's name, size and "00:00:03". A screenshot of the window is
// kept.

#include "Platform/app/program_info.h"
#include "Sondel/Shell/AppDelegate.h"
#include "Sondel/Skin/AudioSpectrumView.h"
#include "Sondel/Skin/BLevelView.h"
#include "tests/Sondel/pulse/sine_input.h"
#include "tests/Sondel/skin_check.h"
#include "tests/Sondel/spectrum_bands.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/screens.h"
#include "tests/support/ui/modal_driver.h"

#include <QApplication>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <iostream>

namespace {

using namespace std::chrono_literals;

class SondelWindowOnPulse : public testing_support::RecorderOnASineSource {
protected:
    template <class Widget = QWidget> Widget *child(const char *name) {
        return dynamic_cast<Widget *>(
            delegate->window().findChild<QWidget *>(QString::fromLatin1(name)));
    }
    // Runs the event loop until the condition holds or the limit passes.
    template <class Condition> bool runUntil(Condition condition, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition() && std::chrono::steady_clock::now() < end)
            QTest::qWait(20);
        return condition();
    }

    int mArgc = 1;
    char mName[16] = "suite_test";
    char *mArgv[2] = {mName, nullptr};
    QApplication mApplication{mArgc, mArgv};
    std::unique_ptr<sondel::AppDelegate> delegate;
};

TEST_F(SondelWindowOnPulse, TheMetersShowTheToneAndThreeSecondsRecordedBecomeARow) {
    const std::string name = useSineSource("sondel_window_sine");
    ASSERT_FALSE(name.empty());
    testing_support::RecordingWorkspace workspace;
    platform::setWorkspace(&workspace);
    platform::setProgramInfo({"Sondel", "2.0", "", ""});
    AudioAnalyzer analyzer;
    CEncoder encoder;
    CNoiseReduction reduction;
    delegate = std::make_unique<sondel::AppDelegate>(
        sondel::ProcessingObjects{&analyzer, &encoder, &reduction});
    delegate->applicationDidFinishLaunching();
    ASSERT_EQ(delegate->sondelController().audioDevicdName(), name);
    const double rate =
        delegate->sondelController().audioIn()->stream()->basicDescription().mSampleRate;

    // Past the fade-in the meters stand well above silence, and the
    // spectrum's largest band is the tone's.
    auto *levL = child<sondel::BLevelView>("levL");
    auto *levR = child<sondel::BLevelView>("levR");
    ASSERT_TRUE(runUntil([&] { return levL->levelValue() > -40.0f; }, 10s))
        << "the meters stay at " << levL->levelValue();
    QTest::qWait(500);
    EXPECT_GT(levR->levelValue(), -40.0f);
    const int toneBand = testing_support::spectrumBandHolding(997, rate);
    for (const char *spectrum : {"spectrumL", "spectrumR"}) {
        const auto &bands = child<sondel::AudioSpectrumView>(spectrum)->audioData();
        EXPECT_EQ(std::max_element(bands.begin(), bands.end()) - bands.begin(), toneBand)
            << spectrum;
    }

    // Three seconds recorded, then stopped with the stop button.
    QWidget *record = child("btnRecord");
    QTest::mouseClick(record, Qt::LeftButton, {}, record->rect().center());
    ASSERT_TRUE(encoder.IsEncoding());
    QTest::qWait(3400);
    testing_support::ModalDriver driver;
    driver.press("OK");
    QWidget *stop = child("btnStop");
    QTest::mouseClick(stop, Qt::LeftButton, {}, stop->rect().center());
    ASSERT_TRUE(runUntil([&] { return !encoder.IsEncoding(); }, 5s));
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].text, "Do you want to stop recording?");

    auto *table = child<QTableWidget>("tableView");
    ASSERT_EQ(table->rowCount(), 1);
    const std::string path = encoder.GetMp3FilePath();
    EXPECT_EQ(table->item(0, 0)->text().toStdString(),
              std::filesystem::path(path).filename().string());
    EXPECT_EQ(
        table->item(0, 1)->text().toStdString(),
        sondel::RecordingTable::sizeText(static_cast<int64_t>(std::filesystem::file_size(path))));
    EXPECT_EQ(table->item(0, 2)->text(), "00:00:03");
    EXPECT_TRUE(table->item(0, 0)->isSelected());

    const QImage screen = delegate->window().grab().toImage();
    const std::filesystem::path shot = testing_support::screenshotPath("sondel_recorder");
    ASSERT_TRUE(screen.save(QString::fromStdString(shot.string())));
    std::cout << "screenshot: " << shot.string() << "\n";
    testing_support::expectEverySkinViewShowsItsImage(delegate->window(), screen);

    delegate->applicationWillTerminate();
    delegate.reset();
    platform::setProgramInfo({});
    platform::setWorkspace(nullptr);
}

} // namespace
