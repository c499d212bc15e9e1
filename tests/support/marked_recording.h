#pragma once

// A recording for tests of the player, written by the asset writer as the
// TQ500 path writes one: 640 x 480 pictures at 30000/1001 a second and
// stereo sound at 48 kHz, with A/V sync marks (header only, over the media
// layer's own types).
//
// Picture n starts at n frames. It is a grey ramp down the rows with a
// bright bar whose place moves with n, so that every picture of a second
// looks different; a marked picture is white all over (a flash), and the
// sound, silent otherwise, carries a click at the instant it starts.

#include "Platform/media/asset_writer.h"
#include "tests/support/media_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace testing_support {

struct MarkedRecording {
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr double kFrameSeconds = 1001.0 / 30000.0;
    static constexpr int kSampleRate = 48000;
    static constexpr int kClickFrames = 48; // 1 ms
    static constexpr float kClickLevel = 0.9f;
    static constexpr uint8_t kFlashLuma = 235;

    int pictures = 60;
    std::set<int> flashes; // the marked pictures
    // Tape noise: every pixel's luma and chroma moved by up to this much
    // (0: none), so that the pictures cost what a real recording costs.
    int noise = 0;

    static int barLeft(int picture) { return picture * 16 % (kWidth - 40); }
    static uint8_t lumaAt(int picture, int x, int y) {
        if (x >= barLeft(picture) && x < barLeft(picture) + 40)
            return 200;
        return uint8_t(40 + y * 100 / kHeight);
    }
    // The first audio frame at or after the start of the picture.
    static int64_t firstSoundFrameOf(int picture) {
        return int64_t(std::ceil(picture * kFrameSeconds * kSampleRate - 1e-9));
    }
    static double secondsOf(int picture) { return picture * kFrameSeconds; }
    int64_t soundFrames() const {
        return int64_t(std::llround(pictures * kFrameSeconds * kSampleRate));
    }

    void paint(int picture, platform::PixelBuffer &buffer) const {
        buffer.lockBaseAddress(0);
        const bool flash = flashes.count(picture) != 0;
        uint32_t random = uint32_t(picture) * 2654435761u + 1;
        for (int y = 0; y < kHeight; ++y) {
            uint8_t *row = buffer.baseAddress() + size_t(y) * buffer.bytesPerRow();
            for (int x = 0; x < kWidth; ++x) {
                int chroma = 128, luma = flash ? kFlashLuma : lumaAt(picture, x, y);
                if (noise > 0) {
                    random = random * 1664525u + 1013904223u;
                    chroma += int(random >> 8) % noise - noise / 2;
                    luma += int(random >> 20) % noise - noise / 2;
                }
                row[2 * x] = uint8_t(std::clamp(chroma, 16, 240));
                row[2 * x + 1] = uint8_t(std::clamp(luma, 16, 235));
            }
        }
        buffer.unlockBaseAddress(0);
    }

    std::shared_ptr<const std::vector<uint8_t>> sound(int64_t first, int64_t count) const {
        auto data = std::make_shared<std::vector<uint8_t>>(size_t(count) * 8, 0);
        auto *samples = reinterpret_cast<float *>(data->data());
        for (int flash : flashes) {
            const int64_t click = firstSoundFrameOf(flash);
            for (int64_t i = std::max(click, first);
                 i < std::min(click + kClickFrames, first + count); ++i) {
                samples[2 * (i - first)] = kClickLevel;
                samples[2 * (i - first) + 1] = kClickLevel;
            }
        }
        return data;
    }

    // Writes the recording; false, with the reason, when the writer fails.
    bool write(const std::filesystem::path &path, std::string *error) const {
        using namespace platform;
        auto writer = AssetWriter::create(path.string(), AssetFileType::MPEG4, error);
        if (!writer)
            return false;
        auto video = AssetWriterInput::createVideo({kWidth, kHeight, 4000000, std::nullopt}, error);
        AudioSettings audioSettings;
        audioSettings.bitRate = 128000;
        audioSettings.sampleRate = kSampleRate;
        audioSettings.numberOfChannels = 2;
        auto audio = AssetWriterInput::createAudio(audioSettings, error);
        if (!video || !audio)
            return false;
        auto adaptor =
            PixelBufferAdaptor::create(video, {kWidth, kHeight, kCVPixelFormatType_422YpCbCr8});
        writer->addInput(video);
        writer->addInput(audio);
        if (!writer->startWriting()) {
            *error = writer->error();
            return false;
        }
        writer->startSessionAtSourceTime(kMediaTimeZero);
        const auto format =
            makeAudioFormatDescription(pcmDescription(kSampleRate, 2, true), nullptr);
        int64_t soundDone = 0;
        const auto appendSoundUpTo = [&](int64_t end) {
            while (soundDone < end) {
                const int64_t count = std::min<int64_t>(400, end - soundDone);
                if (!waitUntilReady(*audio) ||
                    !audio->appendSampleBuffer(SampleBuffer::createForAudio(
                        sound(soundDone, count), format, count,
                        {{makeMediaTime(1, kSampleRate), makeMediaTime(soundDone, kSampleRate),
                          kMediaTimeInvalid}})))
                    return false;
                soundDone += count;
            }
            return true;
        };
        for (int n = 0; n < pictures; ++n) {
            PixelBufferRef buffer;
            if (!appendSoundUpTo(std::min(soundFrames(), firstSoundFrameOf(n + 1))) ||
                !waitUntilReady(*video) ||
                adaptor->pixelBufferPool()->createPixelBuffer(&buffer) != kCVReturnSuccess) {
                *error = "the writer stopped taking media: " + writer->error();
                return false;
            }
            paint(n, *buffer);
            if (!adaptor->appendPixelBuffer(buffer, makeMediaTime(1001 * int64_t(n), 30000))) {
                *error = "picture refused: " + writer->error();
                return false;
            }
        }
        if (!appendSoundUpTo(soundFrames())) {
            *error = "sound refused: " + writer->error();
            return false;
        }
        writer->finishWriting();
        if (writer->status() != AssetWriterStatus::Completed) {
            *error = writer->error();
            return false;
        }
        return true;
    }
};

} // namespace testing_support
