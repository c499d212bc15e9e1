#pragma once

// Synthetic pictures and sounds for tests of the media writers (header only,
// over the media layer's own types).

#include "Platform/media/asset_writer.h"
#include "Platform/media/pixel_buffer.h"
#include "Platform/media/sample_buffer.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace testing_support {

// The test picture: a horizontal luma ramp over four flat chroma quadrants
// (flat areas survive compression, so decoded values can be compared).
struct Ycc {
    int y, cb, cr;
};

inline Ycc testPictureAt(size_t x, size_t yPos, size_t width, size_t height) {
    const int luma = 16 + int(x * 219 / width);
    const int cb = yPos < height / 2 ? 188 : 68;
    const int cr = x < width / 2 ? 168 : 88;
    return {luma, cb, cr};
}

// Fills a picture of any of the four layouts with the test picture.
inline void fillTestPicture(platform::PixelBuffer &buffer) {
    const size_t w = buffer.width();
    const size_t h = buffer.height();
    buffer.lockBaseAddress(0);
    switch (buffer.pixelFormatType()) {
    case kCVPixelFormatType_422YpCbCr8:
    case kCVPixelFormatType_422YpCbCr8_yuvs: {
        const bool uyvy = buffer.pixelFormatType() == kCVPixelFormatType_422YpCbCr8;
        for (size_t y = 0; y < h; ++y) {
            uint8_t *row = buffer.baseAddress() + y * buffer.bytesPerRow();
            for (size_t x = 0; x < w; x += 2) {
                const Ycc a = testPictureAt(x, y, w, h);
                const Ycc b = testPictureAt(x + 1, y, w, h);
                uint8_t *p = row + x * 2;
                if (uyvy) {
                    p[0] = uint8_t(a.cb), p[1] = uint8_t(a.y), p[2] = uint8_t(a.cr),
                    p[3] = uint8_t(b.y);
                } else {
                    p[0] = uint8_t(a.y), p[1] = uint8_t(a.cb), p[2] = uint8_t(b.y),
                    p[3] = uint8_t(a.cr);
                }
            }
        }
        break;
    }
    default: {
        const bool nv12 =
            buffer.pixelFormatType() == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x)
                buffer.baseAddressOfPlane(0)[y * buffer.bytesPerRowOfPlane(0) + x] =
                    uint8_t(testPictureAt(x, y, w, h).y);
        for (size_t y = 0; y < h / 2; ++y) {
            for (size_t x = 0; x < w / 2; ++x) {
                const Ycc c = testPictureAt(x * 2, y * 2, w, h);
                if (nv12) {
                    uint8_t *p = buffer.baseAddressOfPlane(1) + y * buffer.bytesPerRowOfPlane(1);
                    p[x * 2] = uint8_t(c.cb);
                    p[x * 2 + 1] = uint8_t(c.cr);
                } else {
                    buffer.baseAddressOfPlane(1)[y * buffer.bytesPerRowOfPlane(1) + x] =
                        uint8_t(c.cb);
                    buffer.baseAddressOfPlane(2)[y * buffer.bytesPerRowOfPlane(2) + x] =
                        uint8_t(c.cr);
                }
            }
        }
    }
    }
    buffer.unlockBaseAddress(0);
}

// A 1 kHz sine of amplitude 0.5 from frame index first on, in the layout of
// the description (interleaved float or signed 16-bit).
inline std::shared_ptr<const std::vector<uint8_t>>
sineFrames(const AudioStreamBasicDescription &description, int64_t first, int64_t count) {
    auto data = std::make_shared<std::vector<uint8_t>>(size_t(count) * description.mBytesPerFrame);
    const bool isFloat = description.mFormatFlags & kAudioFormatFlagIsFloat;
    for (int64_t i = 0; i < count; ++i) {
        const double value =
            0.5 * std::sin(2.0 * M_PI * 1000.0 * double(first + i) / description.mSampleRate);
        for (uint32_t c = 0; c < description.mChannelsPerFrame; ++c) {
            uint8_t *at = data->data() + size_t(i) * description.mBytesPerFrame +
                          c * (description.mBitsPerChannel / 8);
            if (isFloat) {
                const float f = float(value);
                std::memcpy(at, &f, 4);
            } else {
                const int16_t s = int16_t(std::lround(value * 32767.0));
                std::memcpy(at, &s, 2);
            }
        }
    }
    return data;
}

inline AudioStreamBasicDescription pcmDescription(double rate, uint32_t channels, bool isFloat) {
    AudioStreamBasicDescription d;
    d.mSampleRate = rate;
    d.mFormatID = kAudioFormatLinearPCM;
    d.mFormatFlags = isFloat ? kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked
                             : kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    d.mBitsPerChannel = isFloat ? 32 : 16;
    d.mBytesPerFrame = channels * d.mBitsPerChannel / 8;
    d.mBytesPerPacket = d.mBytesPerFrame;
    d.mFramesPerPacket = 1;
    d.mChannelsPerFrame = channels;
    return d;
}

// An audio sample buffer of the sine from frame first, stamped at pts.
inline platform::SampleBufferRef sineBuffer(const platform::AudioFormatDescriptionRef &format,
                                            int64_t first, int64_t count, platform::MediaTime pts) {
    const double rate = format->streamDescription.mSampleRate;
    return platform::SampleBuffer::createForAudio(
        sineFrames(format->streamDescription, first, count), format, count,
        {{platform::makeMediaTime(1, int32_t(rate)), pts, platform::kMediaTimeInvalid}});
}

// Waits (a few seconds at most) until the input takes more data.
inline bool waitUntilReady(const platform::AssetWriterInput &input) {
    for (int i = 0; i < 5000; ++i) {
        if (input.isReadyForMoreMediaData())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Limits the size of files the process writes (a full disk, as the writer
// sees it: writes past the limit fail with EFBIG) for the object's lifetime.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &mSaved);
        struct rlimit limit = mSaved;
        limit.rlim_cur = bytes;
        mPreviousHandler = signal(SIGXFSZ, SIG_IGN);
        mSet = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mSaved);
        signal(SIGXFSZ, mPreviousHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
    ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;
    bool isSet() const { return mSet; }

private:
    struct rlimit mSaved;
    void (*mPreviousHandler)(int) = nullptr;
    bool mSet = false;
};

} // namespace testing_support
