// The MPEG-4 writer against real time: 60 s of 640 x 480 '2vuy' pictures
// (noisy, as from tape) and 48 kHz stereo float audio, appended as fast as
// the writer accepts them. Counters: how many times real time the writer
// runs, and what finalising the fragmented file into a plain one cost at
// the stop.

#include "Platform/media/asset_writer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform;

// Polls up to 100,000 times at 100 microseconds, so it gives up after about 10 s; the result is a
// fresh reading of the input's state.
bool waitUntilReady(const AssetWriterInput &input) {
    for (int i = 0; i < 100000 && !input.isReadyForMoreMediaData(); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return input.isReadyForMoreMediaData();
}

void BM_AssetWriter640x480Noisy(benchmark::State &state) {
    constexpr int kPictures = 1800; // 60 s at 29.97 frames a second
    // The fixed seed gives the same noise in every run.
    std::mt19937 random(1);
    std::vector<std::vector<uint8_t>> pictures(8, std::vector<uint8_t>(640 * 480 * 2));
    // Even bytes (chroma in '2vuy') range from 110 to 133, odd bytes (luma) from 128 to 151.
    // Filled before the timed loop, so making the noise is not measured.
    for (auto &picture : pictures)
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = uint8_t((i % 2 ? 128 : 110) + int(random() % 24));
    AudioStreamBasicDescription description{48000, kAudioFormatLinearPCM, 9, 8, 1, 8, 2, 32, 0};
    auto audioFormat = makeAudioFormatDescription(description, nullptr);
    // One block of 400 frames x 8 bytes, used for every audio append.
    auto silence = std::make_shared<const std::vector<uint8_t>>(400 * 8, 0);
    // The process id keeps benchmarks running at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("suite-bench-" + std::to_string(getpid()) + ".mp4");
    double finalising = 0.0;
    for (auto _ : state) {
        std::filesystem::remove(path);
        auto writer = AssetWriter::create(path.string(), AssetFileType::MPEG4);
        auto video = AssetWriterInput::createVideo({640, 480, 4194304, PixelAspectRatio{100, 100}});
        AudioSettings audioSettings;
        audioSettings.bitRate = 131072;
        audioSettings.sampleRate = 48000;
        audioSettings.numberOfChannels = 2;
        auto audio = AssetWriterInput::createAudio(audioSettings);
        auto adaptor = PixelBufferAdaptor::create(video, {640, 480, kCVPixelFormatType_422YpCbCr8});
        writer->addInput(video);
        writer->addInput(audio);
        writer->startWriting();
        writer->startSessionAtSourceTime(kMediaTimeZero);
        int64_t audioFrames = 0;
        for (int n = 0; n < kPictures; ++n) {
            // Appends sound until it reaches the picture's time stamp. For the first picture the
            // limit is 1,601.6 frames, so five blocks go in and audioFrames becomes 2,000.
            // Cross-multiplying avoids rounding; the products need 64 bits, as 1,800 x 1,001 x
            // 48,000 is about 86 billion.
            for (; audioFrames * 30000 < int64_t(n + 1) * 1001 * 48000; audioFrames += 400) {
                waitUntilReady(*audio);
                audio->appendSampleBuffer(SampleBuffer::createForAudio(
                    silence, audioFormat, 400,
                    {{makeMediaTime(1, 48000), makeMediaTime(audioFrames, 48000),
                      kMediaTimeInvalid}}));
            }
            waitUntilReady(*video);
            PixelBufferRef buffer;
            adaptor->pixelBufferPool()->createPixelBuffer(&buffer);
            const auto &picture = pictures[size_t(n) % pictures.size()];
            // Copied row by row because the buffer's rows may be longer than the picture's 1,280
            // bytes (640 x 2).
            for (size_t y = 0; y < 480; ++y)
                std::memcpy(buffer->baseAddress() + y * buffer->bytesPerRow(),
                            picture.data() + y * 1280, 1280);
            // Picture n is stamped (n + 1) x 1001/30000 s, so the first comes one frame after the
            // session's start at zero.
            adaptor->appendPixelBuffer(buffer, makeMediaTime(1001 * int64_t(n + 1), 30000));
        }
        writer->finishWriting();
        // Read only after finishWriting, which does the finalising.
        finalising = writer->finalisingSeconds();
        if (writer->status() != AssetWriterStatus::Completed)
            state.SkipWithError(writer->error().c_str());
    }
    std::filesystem::remove(path);
    // 1,800 x 1,001 / 30,000 = 60.06 s of pictures per iteration.
    const double recorded = kPictures * 1001.0 / 30000.0;
    // UseRealTime below makes this rate divide by wall-clock time: 60.06 s written in 6.006 s
    // shows as 10.
    state.counters["times_real_time"] =
        benchmark::Counter(recorded * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["finalise_ms"] = finalising * 1000.0;
}
BENCHMARK(BM_AssetWriter640x480Noisy)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
