#pragma once

// Capture sessions on the simulated TQ500: the simulator installed as the
// USB host (virtual bus clock unless said) with its chips' register model
// plugged in and the audio processor's program in place, a virtual clock
// for the driver's own sleeps, the program log in a temporary home, and
// what the tests observe of a session: audio blocks through a hook,
// published frames, the log's lines.

#include "Platform/app/clock.h"
#include "Platform/app/threads.h"
#include "Platform/usb/simulated_chip_registers.h"
#include "Platform/usb/simulated_tq500.h"
#include "Tavrel/Device/TQ500/Device.h"
#include "Tavrel/Device/TQ500/hw.h"
#include "tests/support/audio_firmware_image.h"
#include "tests/support/eventually.h"
#include "tests/support/program_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

// An audio hook that counts the blocks and checks that the sample counter
// of the simulator's default sound runs on from block to block.
class AudioBlocks {
public:
    static void hook(void *ctx, void *device, const short *samples, unsigned long frames,
                     unsigned long channels) {
        static_cast<AudioBlocks *>(ctx)->add(device, samples, frames, channels);
    }

    int count() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mBlocks;
    }
    // Every block had 400 frames of two channels.
    bool whole() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWhole;
    }
    // Every block counted on from the one before: nothing was lost.
    bool contiguous() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mContiguous;
    }
    const void *device() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mDevice;
    }

private:
    void add(void *device, const short *samples, unsigned long frames, unsigned long channels) {
        std::lock_guard<std::mutex> lock(mMutex);
        mDevice = device;
        mWhole = mWhole && frames == 400 && channels == 2;
        for (unsigned long i = 0; i < frames * channels; i += 2) {
            const auto left = static_cast<uint16_t>(samples[i]);
            const auto right = static_cast<uint16_t>(samples[i + 1]);
            if (static_cast<uint16_t>(~left) != right ||
                (mBlocks + i > 0 && left != static_cast<uint16_t>(mLast + 1)))
                mContiguous = false;
            mLast = left;
        }
        ++mBlocks;
    }

    mutable std::mutex mMutex;
    int mBlocks = 0;
    uint16_t mLast = 0;
    bool mWhole = true;
    bool mContiguous = true;
    const void *mDevice = nullptr;
};

// The simulated device with its calls recorded (name, driver clock time,
// status) and chosen calls failing, for the run thread's open chain.
class RecordingDevice final : public platform::UsbDevice {
public:
    struct Call {
        std::string name;
        std::chrono::nanoseconds at;
        IOReturn status;
    };

    explicit RecordingDevice(UsbDeviceRef inner) : mInner(std::move(inner)) {}

    // The next `count` calls of `name` fail with `status` without reaching
    // the device.
    void fail(const std::string &name, IOReturn status, int count = 1) {
        std::lock_guard<std::mutex> lock(mMutex);
        mFailures[name] = {status, count};
    }
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCalls;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const Call &call : calls())
            result.push_back(call.name);
        return result;
    }

    IOReturn open() override {
        return record("open", [&] { return mInner->open(); });
    }
    IOReturn close() override {
        return record("close", [&] { return mInner->close(); });
    }
    IOReturn resetDevice() override {
        return record("resetDevice", [&] { return mInner->resetDevice(); });
    }
    IOReturn getConfigurationDescriptor(uint8_t index,
                                        platform::UsbConfigurationDescriptor *d) override {
        return record("getConfigurationDescriptor",
                      [&] { return mInner->getConfigurationDescriptor(index, d); });
    }
    IOReturn setConfiguration(uint8_t value) override {
        return record("setConfiguration", [&] { return mInner->setConfiguration(value); });
    }
    IOReturn createInterfaceIterator(std::vector<UsbInterfaceRef> *interfaces) override {
        return record("createInterfaceIterator",
                      [&] { return mInner->createInterfaceIterator(interfaces); });
    }

private:
    template <typename Call> IOReturn record(const std::string &name, Call call) {
        IOReturn status = kIOReturnSuccess;
        bool failed = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto failure = mFailures.find(name);
            if (failure != mFailures.end() && failure->second.second > 0) {
                --failure->second.second;
                status = failure->second.first;
                failed = true;
            }
        }
        if (!failed)
            status = call();
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.push_back({name, platform::currentClock().now(), status});
        return status;
    }

    UsbDeviceRef mInner;
    mutable std::mutex mMutex;
    std::vector<Call> mCalls;
    std::map<std::string, std::pair<IOReturn, int>> mFailures;
};

// The simulator's synthetic picture n as the ring holds it once published:
// each row but the last blended with the one below.
inline std::vector<uint8_t> publishedSyntheticFrame(uint64_t n) {
    std::vector<uint8_t> frame(Device::kFrameBytes);
    uint8_t line[platform::kVideoLineBytes];
    for (unsigned long row = 0; row < Device::kFrameHeight; ++row) {
        platform::SyntheticPicture().fillLine(n, static_cast<int>(row), line);
        std::copy(line + 80, line + 80 + Device::kFrameRowBytes,
                  frame.begin() + row * Device::kFrameRowBytes);
    }
    for (size_t i = 0; i + Device::kFrameRowBytes < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>((frame[i] + frame[i + Device::kFrameRowBytes]) / 2);
    return frame;
}

// Pulls the device out in the middle of the first control request that
// matches once armed: that request fails with kIOReturnNoDevice, and so
// does everything after it. Plugged in before the chips, it sees their
// requests (not the bridge registers', which the simulator answers first).
class UnplugOnRequest final : public platform::ControlRequestHandler {
public:
    using Match = std::function<bool(const platform::UsbDeviceRequest &)>;

    explicit UnplugOnRequest(platform::SimulatedTq500 &sim) : mSim(sim) {}

    void arm(Match match) {
        std::lock_guard<std::mutex> lock(mMutex);
        mMatch = std::move(match);
    }
    std::optional<platform::ControlReply>
    handleControlRequest(const platform::UsbDeviceRequest &request) override {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mMatch || !mMatch(request))
                return std::nullopt;
            mMatch = nullptr;
        }
        mSim.unplug();
        return platform::ControlReply{kIOReturnNoDevice, 0};
    }

private:
    platform::SimulatedTq500 &mSim;
    std::mutex mMutex;
    Match mMatch;
};

template <typename Handler>
std::shared_ptr<Handler> plugIn(platform::SimulatedTq500 &sim, std::shared_ptr<Handler> handler) {
    sim.addControlRequestHandler(handler);
    return handler;
}

class SessionTest : public ::testing::Test {
protected:
    explicit SessionTest(
        platform::SimulatedTq500::Clock bus = platform::SimulatedTq500::Clock::Virtual)
        : sim(bus) {}

    void TearDown() override {
        if (engine)
            endEngine();
        platform::failThreadStart(0);
    }

    // The simulated TQ500's device object, as TQ500 gets it.
    UsbDeviceRef simulatedDevice() {
        UsbServiceRef service;
        EXPECT_EQ(usb_find(kTQ500VendorID, kTQ500ProductID, &service), kIOReturnSuccess);
        UsbDeviceRef device;
        EXPECT_EQ(usb_device_get(service, &device), kIOReturnSuccess);
        return device;
    }
    // An engine on `device` (the simulated one when none is given) with
    // `blocks` as its hook.
    void makeEngine(UsbDeviceRef device = nullptr) {
        if (!device)
            device = simulatedDevice();
        engineDevice = device;
        engine = new Device;
        ASSERT_TRUE(engine->init(std::move(device)));
        engine->setAudioHook(AudioBlocks::hook, &blocks);
    }
    // Stops the engine, lets go of it and waits until its threads have let
    // go too (its device object is dropped when it is freed).
    void endEngine() {
        engine->stopPlayback();
        engine->release();
        engine = nullptr;
        EXPECT_TRUE(eventually([&] { return engineDevice.expired(); })) << "engine not freed";
    }

    // Calls getFrame until `publications` frames have been published since
    // the call; false when they do not come.
    // An engine on the simulated device seen through a RecordingDevice,
    // which lives as long as the engine holds it.
    RecordingDevice *makeRecordedEngine() {
        auto recorder = std::make_shared<RecordingDevice>(simulatedDevice());
        RecordingDevice *calls = recorder.get();
        makeEngine(std::move(recorder));
        return calls;
    }

    bool waitForFrames(int publications, std::chrono::milliseconds limit = 10s) {
        int seen = 0;
        return eventually(
            [&] {
                unsigned long index = 0;
                engine->getFrame(&index);
                if (index != shownIndex) {
                    shownIndex = index;
                    ++seen;
                }
                return seen >= publications;
            },
            limit);
    }
    bool waitForBlocks(int more, std::chrono::milliseconds limit = 10s) {
        const int target = blocks.count() + more;
        return eventually([&] { return blocks.count() >= target; }, limit);
    }
    bool waitForSessionEnd(IOReturn *status, std::chrono::milliseconds limit = 10s) {
        return eventually([&] { return engine->sessionEnded(status); }, limit);
    }
    const unsigned char *shownFrame() const {
        return engine->buf_base + shownIndex * Device::kFrameBytes;
    }
    // The frame on display is one whole synthetic picture, blended; else the
    // offset of its first wrong byte.
    ::testing::AssertionResult shownFrameIsAWholePicture() const {
        const unsigned char *shown = shownFrame();
        const unsigned long lastRow = (Device::kFrameHeight - 1) * Device::kFrameRowBytes;
        const std::vector<uint8_t> expected =
            publishedSyntheticFrame(platform::SyntheticPicture::frameOf(shown[lastRow + 3]));
        const auto wrong = std::mismatch(expected.begin(), expected.end(), shown).first;
        if (wrong == expected.end())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "first difference at byte " << wrong - expected.begin();
    }

    std::vector<std::string> messages() const { return log.messages(); }
    int countMessages(const std::string &text, size_t from = 0) const {
        const std::vector<std::string> lines = messages();
        return static_cast<int>(
            std::count(lines.begin() + std::min(from, lines.size()), lines.end(), text));
    }
    // Location lines of one source file, "thread_run.cpp:123".
    int locationLines(const std::string &file, size_t from = 0) const {
        const std::regex location(std::regex_replace(file, std::regex(R"(\.)"), R"(\.)") +
                                  R"(:\d+)");
        const std::vector<std::string> lines = messages();
        return static_cast<int>(std::count_if(
            lines.begin() + std::min(from, lines.size()), lines.end(),
            [&](const std::string &line) { return std::regex_match(line, location); }));
    }

    ProgramLogCapture log; // first in, last out: the engine's threads log to it
    ScopedAudioFirmwareImage firmware;
    platform::SimulatedTq500 sim;
    std::shared_ptr<UnplugOnRequest> unplugOn = plugIn(sim, std::make_shared<UnplugOnRequest>(sim));
    std::shared_ptr<platform::SimulatedChipRegisters> chips =
        plugIn(sim, std::make_shared<platform::SimulatedChipRegisters>());
    ScopedUsbHost host{sim};
    platform::VirtualClock clock;
    platform::ScopedClock driverClock{clock};
    AudioBlocks blocks;
    Device *engine = nullptr;
    std::weak_ptr<platform::UsbDevice> engineDevice;
    unsigned long shownIndex = 0;
};

} // namespace testing_support
