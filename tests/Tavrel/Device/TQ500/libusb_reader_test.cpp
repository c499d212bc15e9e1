// The audio reader on the libusb backend's isochronous reads, with the bus
// played by the test through the backend's completion path: a list that
// completes late, and a reader held up until its pipe ran dry, each make the
// reader resynchronise and count the gap, and the sound keeps its place.

#include "Platform/usb/libusb_isoc_reads.h"
#include "Platform/usb/run_loop.h"
#include "Tavrel/Device/TQ500/Device.h"
#include "Tavrel/Device/TQ500/hw.h"
#include "tests/support/program_log.h"
#include "tests/support/scripted_isoc_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::IsocFrame;
using platform::LibusbIsocReads;
using testing_support::ScriptedIsocTransport;

constexpr uint16_t kAudioMaxPacket = 256;
constexpr unsigned kFramesPerPacket = 6; // 48,000 Hz, a packet a microframe
constexpr auto kTransferTime = 32 * 125us;

// An interface with the TQ500's audio endpoint whose reads go through the
// libusb backend's read engine; everything else answers as a quiet device.
class EngineInterface final : public platform::UsbInterface {
public:
    EngineInterface(LibusbIsocReads &reads, ScriptedIsocTransport &bus)
        : mReads(reads), mBus(bus) {}
    ~EngineInterface() override { mReads.close(nullptr, this); }

    IOReturn open() override { return kIOReturnSuccess; }
    IOReturn close() override {
        mReads.close(nullptr, this);
        return kIOReturnSuccess;
    }
    IOReturn setAlternateInterface(uint8_t) override { return kIOReturnSuccess; }
    IOReturn getNumEndpoints(uint8_t *count) override {
        *count = 1;
        return kIOReturnSuccess;
    }
    IOReturn getPipeProperties(uint8_t pipe, platform::UsbPipeProperties *properties) override {
        if (pipe == 0)
            *properties = {platform::kUsbAnyDirection, 0, platform::kUsbControl, 64, 0};
        else if (pipe == 1)
            *properties = {platform::kUsbIn, 3, platform::kUsbIsochronous, kAudioMaxPacket, 1};
        else
            return kIOUSBUnknownPipeErr;
        return kIOReturnSuccess;
    }
    IOReturn getBandwidthAvailable(uint32_t *bytesPerFrame) override {
        *bytesPerFrame = 0;
        return kIOReturnUnsupported;
    }
    IOReturn getBusFrameNumber(uint64_t *frame) override {
        ++busFrameNumberReads;
        *frame = 1 + static_cast<uint64_t>((mBus.now() - mOrigin) / 1ms);
        return kIOReturnSuccess;
    }
    IOReturn controlRequest(uint8_t, platform::UsbDeviceRequest &) override {
        return kIOReturnUnsupported;
    }
    IOReturn clearPipeStallBothEnds(uint8_t) override { return kIOReturnSuccess; }
    IOReturn createInterfaceAsyncEventSource(RunLoopSourceRef *source) override {
        *source = platform::heldOrNewSource(mSource);
        return kIOReturnSuccess;
    }
    IOReturn readIsochPipeAsync(uint8_t, uint8_t *data, uint64_t frameStart, uint32_t count,
                                uint32_t, IsocFrame *frames, platform::UsbCompletion completion,
                                void *refcon) override {
        LibusbIsocReads::Request request(data, frameStart, count, frames, completion, refcon);
        request.interface = this;
        request.endpoint = 0x83;
        request.source = mSource;
        return mReads.queue(request);
    }
    IOReturn cancelIsochReads(const IsocFrame *frames) override {
        mReads.cancel(nullptr, this, frames);
        return kIOReturnSuccess;
    }

    std::atomic<int> busFrameNumberReads{0};

private:
    LibusbIsocReads &mReads;
    ScriptedIsocTransport &mBus;
    const ScriptedIsocTransport::Clock::time_point mOrigin = mBus.now();
    RunLoopSourceRef mSource;
};

// A device whose interface 2 is the audio one.
class EngineDevice final : public platform::UsbDevice {
public:
    explicit EngineDevice(UsbInterfaceRef audio) : mAudio(std::move(audio)) {}
    IOReturn open() override { return kIOReturnSuccess; }
    IOReturn close() override { return kIOReturnSuccess; }
    IOReturn resetDevice() override { return kIOReturnSuccess; }
    IOReturn getConfigurationDescriptor(uint8_t, platform::UsbConfigurationDescriptor *) override {
        return kIOReturnUnsupported;
    }
    IOReturn setConfiguration(uint8_t) override { return kIOReturnSuccess; }
    IOReturn createInterfaceIterator(std::vector<UsbInterfaceRef> *interfaces) override {
        *interfaces = {mAudio, mAudio, mAudio};
        return kIOReturnSuccess;
    }

private:
    UsbInterfaceRef mAudio;
};

class EngineHost final : public platform::UsbHost {
public:
    explicit EngineHost(LibusbIsocReads &reads) : mReads(reads) {}
    IOReturn findDevice(uint16_t, uint16_t, std::shared_ptr<platform::UsbService> *) override {
        return kIOReturnNoDevice;
    }
    IOReturn waitForPacket(const IsocFrame &frame, const platform::PacketWaitLimits &limits,
                           std::stop_token stop) override {
        return mReads.waitForPacket(frame, limits, std::move(stop));
    }
    int addDeviceLeftObserver(DeviceLeftObserver) override { return 0; }
    void removeDeviceLeftObserver(int) override {}

private:
    LibusbIsocReads &mReads;
};

// The sound the hook receives, frame by frame. The hook can be held up
// once, as a slow consumer would.
class Blocks {
public:
    static void hook(void *ctx, void *, const short *samples, unsigned long frames, unsigned long) {
        static_cast<Blocks *>(ctx)->add(samples, frames);
    }

    void holdNext() {
        std::lock_guard lock(mMutex);
        mHoldNext = true;
    }
    bool waitUntilHeld(std::chrono::milliseconds limit) {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, limit, [&] { return mHeld; });
    }
    void letGo() {
        std::lock_guard lock(mMutex);
        mHeld = false;
        mChanged.notify_all();
    }
    // Left and right of every frame heard.
    std::vector<std::pair<uint16_t, uint16_t>> frames() const {
        std::lock_guard lock(mMutex);
        return mFrames;
    }

private:
    void add(const short *samples, unsigned long frames) {
        std::unique_lock lock(mMutex);
        for (unsigned long i = 0; i < frames; ++i)
            mFrames.emplace_back(static_cast<uint16_t>(samples[2 * i]),
                                 static_cast<uint16_t>(samples[2 * i + 1]));
        if (mHoldNext) {
            mHoldNext = false;
            mHeld = true;
            mChanged.notify_all();
            mChanged.wait(lock, [&] { return !mHeld; });
        }
    }

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::pair<uint16_t, uint16_t>> mFrames;
    bool mHoldNext = false;
    bool mHeld = false;
};

class LibusbReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = new Device;
        ASSERT_TRUE(engine->init(std::make_shared<EngineDevice>(audio)));
        engine->setAudioHook(Blocks::hook, &blocks);
        {
            std::lock_guard lock(engine->flag_lock);
            engine->running = true;
        }
        reader = std::thread([this] { thread_read_audio(engine, stop.get_token()); });
        ASSERT_TRUE(bus.waitForQueued(2 * 8)); // both lists went out
    }
    void TearDown() override {
        {
            std::lock_guard lock(engine->flag_lock);
            engine->running = false;
        }
        stop.request_stop();
        while (!readerEnded()) {
            if (!completeNext(false))
                std::this_thread::sleep_for(1ms);
        }
        reader.join();
        engine->release();
    }

    bool readerEnded() {
        std::lock_guard lock(engine->done_lock);
        return engine->readers_done == 1;
    }
    // The next transfer, on time: a transfer's worth of bus later, with
    // the sound that came meanwhile. A reader that keeps up has queued its
    // next list before the bus gets to the end of the one before, so the
    // last transfer queued waits for that (unless `waitForTheReader` is
    // false: the bus runs on regardless).
    bool completeNext(bool waitForTheReader = true) {
        if (!bus.waitForQueued(waitForTheReader ? 2 : 1, waitForTheReader ? 5s : 100ms))
            return false;
        bus.advance(kTransferTime);
        return bus.completeNext(sound());
    }
    void play(int transfers) {
        for (int t = 0; t < transfers; ++t)
            ASSERT_TRUE(completeNext());
    }
    // The bus runs on, its sound with it.
    void busRunsOn(std::chrono::milliseconds time) {
        bus.advance(time);
        counter = static_cast<uint16_t>(counter + time / 1ms * 48);
    }
    ScriptedIsocTransport::Fill sound() {
        return [this](uint8_t *packet, unsigned) {
            for (unsigned f = 0; f < kFramesPerPacket; ++f, ++counter) {
                const uint16_t left = counter, right = static_cast<uint16_t>(~counter);
                const uint8_t bytes[4] = {
                    static_cast<uint8_t>(left), static_cast<uint8_t>(left >> 8),
                    static_cast<uint8_t>(right), static_cast<uint8_t>(right >> 8)};
                std::copy(bytes, bytes + 4, packet + 4 * f);
            }
            return 4 * kFramesPerPacket;
        };
    }
    // One gap, counted and logged once; the sound it took, and the block
    // being gathered, which was dropped there, keep their place as silence:
    // every frame heard is the bus's sound of its place (the counter from
    // the first frame on) or silence, `after`, the first sound after the
    // gap, among them.
    void expectOneGapKeptAsSilence(uint16_t after) const {
        EXPECT_EQ(engine->audio_counts.gaps, 1u);
        EXPECT_EQ(countMessages("dropping packets"), 1);
        const std::vector<std::pair<uint16_t, uint16_t>> heard = blocks.frames();
        ASSERT_FALSE(heard.empty());
        size_t silent = 0;
        bool afterHeard = false;
        for (size_t k = 0; k < heard.size(); ++k) {
            const auto [left, right] = heard[k];
            if (left == 0 && right == 0) {
                ++silent;
                continue;
            }
            ASSERT_EQ(left, static_cast<uint16_t>(heard[0].first + k)) << "frame " << k;
            ASSERT_EQ(right, static_cast<uint16_t>(~left)) << "frame " << k;
            afterHeard = afterHeard || left == after;
        }
        EXPECT_GT(silent, 0u);
        EXPECT_TRUE(afterHeard);
    }
    int countMessages(const std::string &text) const {
        const std::vector<std::string> lines = log.messages();
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }

    testing_support::ProgramLogCapture log;
    ScriptedIsocTransport bus;
    LibusbIsocReads reads{bus.transport()};
    std::shared_ptr<EngineInterface> audio = std::make_shared<EngineInterface>(reads, bus);
    EngineHost host{reads};
    ScopedUsbHost installed{host};
    Blocks blocks;
    Device *engine = nullptr;
    std::stop_source stop;
    std::thread reader;
    uint16_t counter = 0;
};

TEST_F(LibusbReaderTest, LateListIsAGapTheReaderResynchronisesAt) {
    play(64);
    busRunsOn(40ms);
    ASSERT_TRUE(completeNext()); // late by 40 ms: its packets come as too old
    const uint16_t after = counter;
    play(64);
    expectOneGapKeptAsSilence(after);
}

TEST_F(LibusbReaderTest, ReaderHeldUpUntilItsPipeRanDryResynchronises) {
    play(40);
    blocks.holdNext();
    while (!blocks.waitUntilHeld(10ms))
        ASSERT_TRUE(completeNext());
    // Both lists end while the reader is held up in the hook.
    while (bus.queued() > 0)
        ASSERT_TRUE(completeNext(false));
    busRunsOn(20ms);
    const size_t sent = bus.submitted();
    const int synchronisations = audio->busFrameNumberReads;
    blocks.letGo();
    // The list it queued to follow on was refused; the other one starts a
    // new stream, and the refused one follows it.
    ASSERT_TRUE(bus.waitForQueued(2 * 8));
    EXPECT_EQ(bus.submitted(), sent + 2 * 8);
    const uint16_t after = counter;
    play(64);

    EXPECT_EQ(audio->busFrameNumberReads, synchronisations + 1);
    expectOneGapKeptAsSilence(after);
}

} // namespace
