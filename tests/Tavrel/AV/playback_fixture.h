#pragma once

// The playback controller on a capture device of the test's own: a fake
// RKDevice (its frame ring, an audio hook the test pushes sound through,
// a session whose end the test decides), installed as the only known
// device class; the virtual audio hardware with one output; a scripted
// clock for the video thread's waits; the program log in a temporary home.

#include "Platform/app/clock.h"
#include "Platform/audio/virtual_audio_hardware.h"
#include "Tavrel/AV/RKPlaybackController.h"
#include "Tavrel/Device/RKDevice.h"
#include "Tavrel/Device/TQ500/AudioHook.h"
#include "tests/support/eventually.h"
#include "tests/support/media_probe.h"
#include "tests/support/program_log.h"
#include "tests/support/recording_formats.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace playback_testing {

using namespace std::chrono_literals;

using testing_support::eventually;

constexpr unsigned long kFrameBytes = 640 * 480 * 2;
constexpr unsigned long kRingFrames = 4;
constexpr double kFramePeriod = 1001.0 / 30000.0;

// The numbers of the three statistics lines of the last recording in the
// log (each line's seconds checked against its counts).
struct RecordingStatistics {
    double clock = -1.0;
    uint64_t frames = 0, framesRepeated = 0, framesLost = 0;
    uint64_t samples = 0, samplesDropped = 0;
};

inline RecordingStatistics recordingStatistics(const std::vector<std::string> &lines) {
    RecordingStatistics s;
    const std::regex clockLine(R"(Finished recording! Clock time: ([\d.]+) seconds)");
    const std::regex framesLine(R"(Video frames: (\d+) recorded, (\d+) repeated, (\d+) lost)");
    const std::regex samplesLine(
        R"(Audio samples: (\d+) \(([\d.]+)s\) recorded; (\d+) \(([\d.]+)s\) dropped)");
    std::smatch m;
    for (const std::string &line : lines) {
        if (std::regex_match(line, m, clockLine)) {
            s.clock = std::stod(m[1]);
        } else if (std::regex_match(line, m, framesLine)) {
            s.frames = std::stoull(m[1]);
            s.framesRepeated = std::stoull(m[2]);
            s.framesLost = std::stoull(m[3]);
        } else if (std::regex_match(line, m, samplesLine)) {
            s.samples = std::stoull(m[1]);
            s.samplesDropped = std::stoull(m[3]);
            EXPECT_NEAR(std::stod(m[2]), s.samples / 48000.0, 1e-6);
            EXPECT_NEAR(std::stod(m[4]), s.samplesDropped / 48000.0, 1e-6);
        }
    }
    return s;
}

using testing_support::expectRecordingFormats;

// A Qt core application for the test, unless the process has one already
// (notices for the main thread then wait for its event loop).
class ScopedCoreApplication {
public:
    ScopedCoreApplication() {
        if (!QCoreApplication::instance())
            mApp = std::make_unique<QCoreApplication>(mArgc, mArgv);
    }

private:
    int mArgc = 1;
    char mName[16] = "playback_test";
    char *mArgv[2] = {mName, nullptr};
    std::unique_ptr<QCoreApplication> mApp;
};

// The time of the first white picture, and of the first click, from `from`
// seconds on; -1 when there is none.
using testing_support::firstFlash;

inline double firstClick(const testing_support::ProbedStream &audio, double from) {
    for (size_t i = size_t(std::max(0.0, from) * 48000); i < audio.channel0.size(); ++i)
        if (std::fabs(audio.channel0[i]) > 0.4f)
            return audio.startSeconds + double(i) / 48000.0;
    return -1.0;
}

// A capture device of the test's own. Every ring buffer is one flat grey
// (buffer i has luma 40 + 40 i) unless a picture source paints the buffer
// about to be shown; getFrame names the buffers in turn, 0, 1, 2, 3, 0...
// The pictures it completes for the recording are the test's: each
// completePicture hands one to the picture hook.
class FakeCaptureDevice final : public RKDevice {
public:
    // Paints the picture of frame number `shown` (0 for the first getFrame)
    // into `frame`.
    using PictureSource = std::function<void(uint64_t shown, uint8_t *frame)>;

    FakeCaptureDevice() : mRing(kRingFrames * kFrameBytes) {
        for (unsigned long i = 0; i < kRingFrames; ++i)
            paintGrey(mRing.data() + i * kFrameBytes, uint8_t(40 + 40 * i));
    }

    static void paintGrey(uint8_t *frame, uint8_t luma) {
        for (unsigned long i = 0; i < kFrameBytes; i += 2) {
            frame[i] = 128;
            frame[i + 1] = luma;
        }
    }

    int startPlayback() override {
        ++starts;
        if (audioAtStart > 0) // sound before the controller has its pipe
            pushAudio(audioAtStart, 1000, 1000);
        return 0;
    }
    int stopPlayback() override {
        if (onStop)
            onStop();
        ++stops;
        return 0;
    }
    int setFormat(int format) override {
        lastFormat = format;
        return 0;
    }
    int getResolutionX(unsigned long *x, unsigned long *y) override {
        *x = 640;
        *y = 480;
        return 0;
    }
    int getBufs(unsigned char **bufs, unsigned long *size, unsigned long *count) override {
        *bufs = mRing.data();
        *size = kFrameBytes;
        *count = kRingFrames;
        return 0;
    }
    int getFrame(unsigned long *index) override {
        const uint64_t shown = framesShown.fetch_add(1);
        *index = shown % kRingFrames;
        std::lock_guard<std::mutex> lock(mSourceLock);
        if (mSource)
            mSource(shown, mRing.data() + *index * kFrameBytes);
        return 0;
    }
    void setAudioHook(AudioHook fn, void *ctx) override { mHook.set(fn, ctx); }
    void setPictureHook(PictureHook fn, void *ctx) override { mPictureHook.set(fn, ctx); }
    bool sessionEnded(IOReturn *status) override {
        std::lock_guard<std::mutex> lock(mSessionLock);
        if (mEnded)
            *status = mEndStatus;
        return mEnded;
    }

    // --- Test controls ---
    // frames x 2 samples through the hook, on the calling thread (which
    // plays the device's audio thread); every left sample `left`, every
    // right one `right`.
    void pushAudio(unsigned long frames, short left = 0, short right = 0,
                   unsigned long blockFrames = 400) {
        std::vector<short> samples(2 * frames);
        for (unsigned long i = 0; i < frames; ++i) {
            samples[2 * i] = left;
            samples[2 * i + 1] = right;
        }
        pushSamples(samples, blockFrames);
    }
    // In calls of at most blockFrames frames (the device hands over 400).
    void pushSamples(const std::vector<short> &interleaved, unsigned long blockFrames = 400) {
        const unsigned long frames = interleaved.size() / 2;
        for (unsigned long first = 0; first < frames; first += blockFrames) {
            const unsigned long block = std::min(blockFrames, frames - first);
            mHook.call(this, interleaved.data() + 2 * first, block, 2);
            audioFramesPushed += block;
        }
    }
    // One block of interleaved samples of `channels` channels.
    void pushBlock(const std::vector<short> &interleaved, unsigned long channels) {
        const unsigned long frames = interleaved.size() / channels;
        mHook.call(this, interleaved.data(), frames, channels);
        audioFramesPushed += frames;
    }
    // A picture completed, on the calling thread (which plays the device's
    // video thread): the picture hook gets it, begun at audio frame
    // `position` of the sound pushed, painted by `paint` (a 640 x 480
    // frame, rows without gaps).
    void completePicture(uint64_t position, const std::function<void(uint8_t *frame)> &paint) {
        class Picture final : public RKPicture {
        public:
            Picture(uint64_t position, const uint8_t *frame) : RKPicture(position), mFrame(frame) {}
            void copyTo(uint8_t *dst, size_t bytesPerRow) const override {
                for (size_t row = 0; row < 480; ++row)
                    memcpy(dst + row * bytesPerRow, mFrame + row * 1280, 1280);
            }

        private:
            const uint8_t *mFrame;
        };
        std::vector<uint8_t> frame(kFrameBytes);
        paint(frame.data());
        mPictureHook.call(this, Picture(position, frame.data()));
        ++picturesCompleted;
    }
    void endSession(IOReturn status) {
        std::lock_guard<std::mutex> lock(mSessionLock);
        mEnded = true;
        mEndStatus = status;
    }
    void setPictureSource(PictureSource source) {
        std::lock_guard<std::mutex> lock(mSourceLock);
        mSource = std::move(source);
    }
    const uint8_t *ring() const { return mRing.data(); }

    unsigned long audioAtStart = 0; // frames pushed from inside startPlayback
    std::function<void()> onStop;   // run first in stopPlayback
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> lastFormat{-1};
    std::atomic<uint64_t> framesShown{0};
    std::atomic<uint64_t> audioFramesPushed{0};
    std::atomic<uint64_t> picturesCompleted{0};

private:
    std::vector<uint8_t> mRing;
    AudioHookSlot mHook;
    PictureHookSlot mPictureHook;
    std::mutex mSessionLock;
    bool mEnded = false;
    IOReturn mEndStatus = kIOReturnSuccess;
    std::mutex mSourceLock;
    PictureSource mSource;
};

// The device class the controller finds: the fixture's device, counted.
struct FakeDeviceClass {
    static inline std::shared_ptr<FakeCaptureDevice> attached;
    static inline std::atomic<int> acquisitions{0};
    static bool deviceIsConnected() { return attached != nullptr; }
    static RKDeviceRef getAttached() {
        ++acquisitions;
        return attached;
    }
};

// The video thread's waits, scripted. Each sleep is recorded with the
// number of frames the device had shown when it began, then handed to the
// script (on the video thread), which plays the passing of that time: it
// usually pushes the sound that would have arrived meanwhile. Once `limit`
// sleeps have been made, the next one blocks until release(); after it,
// sleeps return at once and nothing more is recorded.
class ScriptedClock final : public platform::Clock {
public:
    struct Sleep {
        std::chrono::nanoseconds duration;
        uint64_t framesShown;
    };
    using Script = std::function<void(std::chrono::nanoseconds)>;

    explicit ScriptedClock(const FakeCaptureDevice &device) : mDevice(device) {}

    void setScript(Script script, size_t limit) {
        std::lock_guard<std::mutex> lock(mMutex);
        mScript = std::move(script);
        mLimit = limit;
    }
    // Lets the blocked sleep go on and `more` further sleeps run the script
    // before the next one blocks again.
    void allow(size_t more) {
        std::lock_guard<std::mutex> lock(mMutex);
        mLimit = mSleeps.size() + more;
        mChanged.notify_all();
    }
    void release() {
        std::lock_guard<std::mutex> lock(mMutex);
        mReleased = true;
        mChanged.notify_all();
    }
    // True once a sleep is waiting for allow() or release().
    bool waitUntilBlocked(std::chrono::milliseconds limit = 20s) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, limit, [&] { return mBlocked || mReleased; });
    }
    std::vector<Sleep> sleeps() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSleeps;
    }

    std::chrono::nanoseconds now() const override { return {}; }
    void sleepFor(std::chrono::nanoseconds duration) override {
        Script script;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            if (mReleased)
                return;
            if (mSleeps.size() >= mLimit) {
                mBlocked = true;
                mChanged.notify_all();
                mChanged.wait(lock, [&] { return mReleased || mSleeps.size() < mLimit; });
                mBlocked = false;
                if (mReleased)
                    return;
            }
            mSleeps.push_back({duration, mDevice.framesShown.load()});
            script = mScript;
        }
        if (script)
            script(duration);
    }

private:
    const FakeCaptureDevice &mDevice;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Sleep> mSleeps;
    Script mScript;
    size_t mLimit = 0;
    bool mBlocked = false;
    bool mReleased = false;
};

// A preview that counts what it is asked.
class CountingView final : public RKFrameView {
public:
    void setBufs(uint8_t *bufs, size_t size, size_t count) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mBufs = bufs;
        mSize = size;
        mCount = count;
        ++ringChanges;
    }
    bool setActiveFrameIndex(uint64_t index) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (index >= mCount)
            return false;
        mActive = index;
        return true;
    }
    void drawRect() override {
        std::lock_guard<std::mutex> lock(mMutex);
        // What a view does: read the active buffer.
        if (mBufs)
            lastFirstByte = mBufs[mActive * mSize + 1];
        ++draws;
    }
    uint8_t *bufs() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mBufs;
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCount;
    }
    size_t size() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSize;
    }

    std::atomic<int> draws{0};
    std::atomic<int> ringChanges{0};
    std::atomic<int> lastFirstByte{-1};

private:
    mutable std::mutex mMutex;
    uint8_t *mBufs = nullptr;
    size_t mSize = 0;
    size_t mCount = 0;
    uint64_t mActive = 0;
};

// Sound that arrives in step with the scripted time: `advance` passes time
// (seconds) and pushes the audio frames due by then, exactly. A stall
// between two times holds the sound back (it comes later, none is lost).
class PacedSound {
public:
    explicit PacedSound(FakeCaptureDevice &device) : mDevice(device) {}

    void stallBetween(double from, double to) {
        mStallFrom = from;
        mStallTo = to;
    }
    void advance(double seconds) {
        mTime += seconds;
        const double heard =
            mTime < mStallFrom ? mTime
                               : (mTime < mStallTo ? mStallFrom : mTime - (mStallTo - mStallFrom));
        const auto due = static_cast<uint64_t>(std::llround(heard * 48000.0));
        if (due > mPushed) {
            mDevice.pushAudio(due - mPushed);
            mPushed = due;
        }
    }
    double time() const { return mTime; }

private:
    FakeCaptureDevice &mDevice;
    double mTime = 0.0;
    uint64_t mPushed = 0;
    double mStallFrom = 1e9;
    double mStallTo = 1e9;
};

// Counts a notice from one sender, and whether the last one came on the
// main thread of the Qt application.
struct NoticeCounter {
    explicit NoticeCounter(const char *name, const void *sender)
        : registration(platform::NotificationCenter::defaultCenter(), name, sender,
                       [this](const platform::Notification &) {
                           ++count;
                           onMainThread =
                               QCoreApplication::instance() &&
                               QThread::currentThread() == QCoreApplication::instance()->thread();
                       }) {}
    std::atomic<int> count{0};
    std::atomic<bool> onMainThread{false};
    platform::ObserverRegistration registration;
};

inline platform::VirtualDeviceSettings testOutput(double rate = 44100.0) {
    platform::VirtualDeviceSettings settings;
    settings.name = "Test Out";
    settings.uid = "test-out";
    settings.direction = platform::AudioDirection::Output;
    settings.sampleRate = rate;
    return settings;
}

class PlaybackTest : public ::testing::Test {
protected:
    PlaybackTest() {
        FakeDeviceClass::attached = device;
        FakeDeviceClass::acquisitions = 0;
    }
    ~PlaybackTest() override {
        clock.release();
        controller.stopPlaying();
        FakeDeviceClass::attached.reset();
    }

    // Starts playing with the video thread held at its first wait.
    void startHeld() {
        ASSERT_EQ(controller.startPlaying(), 0);
        ASSERT_TRUE(clock.waitUntilBlocked());
    }
    int countMessages(const std::string &text) const {
        const std::vector<std::string> lines = log.messages();
        return int(std::count(lines.begin(), lines.end(), text));
    }
    std::vector<std::string> messagesStartingWith(const std::string &prefix) const {
        std::vector<std::string> found;
        for (const std::string &line : log.messages())
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }

    testing_support::ProgramLogCapture log;
    testing_support::TempDir folder;
    platform::VirtualAudioHardware hardware;
    platform::ScopedAudioHardware installedHardware{hardware};
    platform::AudioDeviceID output = hardware.addDevice(testOutput());
    std::shared_ptr<FakeCaptureDevice> device = std::make_shared<FakeCaptureDevice>();
    ScopedDeviceClasses classes{
        {{"Fake", &FakeDeviceClass::deviceIsConnected, &FakeDeviceClass::getAttached}}};
    ScriptedClock clock{*device};
    platform::ScopedClock installedClock{clock};
    CountingView view;
    RKPlaybackController controller; // last: it goes first
};

} // namespace playback_testing
