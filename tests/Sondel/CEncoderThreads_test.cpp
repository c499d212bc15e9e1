// The recorder's two threads: the input's delivery thread encodes while the
// main thread closes and opens recordings.

#include "Sondel/CEncoder.h"

#include "tests/Sondel/Mp3TestSupport.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace mp3_test;
using testing_support::readFile;
using testing_support::TempDir;

// The main thread owns opening and closing while the input thread keeps encoding, so a close can
// fall between that thread's IsEncoding test and its EncodeBufferList call.
TEST(CEncoderThreads, EncodingWhileTheFileIsClosedAndReopened) {
    TempDir dir;
    CEncoder encoder;
    encoder.SetInputFormat(floatFormat(48000, 2));
    encoder.SetMp3Params(2, 48000, 128, false);
    const std::vector<float> samples = tone(440, 48000, 400, 2);
    const AudioBufferList list =
        oneBufferList(samples.data(), static_cast<uint32_t>(samples.size() * 4), 2);

    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    // As the recorder's input thread does: test, then encode.
    std::thread input([&] {
        while (!stop.load()) {
            if (encoder.IsEncoding())
                encoder.EncodeBufferList(&list);
            // Counts passes whether or not they encoded, so the main thread's wait cannot stall on
            // a closed file.
            delivered.fetch_add(1);
        }
    });

    constexpr int kRecordings = 12;
    for (int i = 0; i < kRecordings; ++i) {
        const std::string path = (dir.path() / ("take" + std::to_string(i) + ".mp3")).string();
        ASSERT_TRUE(encoder.OpenMp3File(path.c_str()));
        // Twenty more passes put at least 19 complete ones after the open. At 400 samples each
        // that is 7,600 samples, over six MP3 frames of 1,152, enough to survive the dropped first
        // and last.
        const int until = delivered.load() + 20;
        while (delivered.load() < until)
            std::this_thread::yield();
        encoder.CloseMp3File();
    }
    stop.store(true);
    // The thread uses the encoder and samples by reference, so it must end before they go out of
    // scope.
    input.join();

    for (int i = 0; i < kRecordings; ++i) {
        const std::string file = readFile(dir.path() / ("take" + std::to_string(i) + ".mp3"));
        const std::vector<FrameSpan> frames = splitFrames(file);
        ASSERT_FALSE(frames.empty()) << i;
        EXPECT_EQ(frames.back().offset + frames.back().length, file.size())
            << "take " << i << " holds whole frames only";
    }
}

} // namespace
