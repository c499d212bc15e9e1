#include "Platform/usb/simulated_tq500.h"

#include "Platform/usb/run_loop.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform;
using Stream = SimulatedTq500::Stream;

// The first limit is how long past its slot a packet may stay pending; the hung-packet test counts
// it as 8000 microframes.
constexpr PacketWaitLimits kLimits{std::chrono::seconds(1), std::chrono::milliseconds(100)};

// Holds the device and its interfaces for as long as the test needs them. Indexing goes through
// at(), so if opening failed and the list is empty the test gets an exception and not undefined
// behaviour.
struct Opened {
    std::shared_ptr<UsbDevice> device;
    std::vector<std::shared_ptr<UsbInterface>> interfaces;
    UsbInterface &operator[](size_t i) const { return *interfaces.at(i); }
};

// Uses EXPECT because ASSERT needs a function that returns void. Only a missing service is caught
// by hand, since the next call would go through a null pointer.
Opened open(SimulatedTq500 &sim) {
    Opened opened;
    std::shared_ptr<UsbService> service;
    EXPECT_EQ(sim.findDevice(0x0572, 0x8B30, &service), kIOReturnSuccess);
    if (!service)
        return opened;
    EXPECT_EQ(service->createDeviceInterface(&opened.device), kIOReturnSuccess);
    // The device has to be open before its interfaces, which otherwise answer kIOReturnNotOpen.
    EXPECT_EQ(opened.device->open(), kIOReturnSuccess);
    EXPECT_EQ(opened.device->createInterfaceIterator(&opened.interfaces), kIOReturnSuccess);
    for (auto &interface : opened.interfaces)
        EXPECT_EQ(interface->open(), kIOReturnSuccess);
    return opened;
}

// A list of packets queued on one pipe, as a reader keeps it.
struct FrameList {
    // Each packet owns a slot of maxPacket bytes, so packet j starts at j * maxPacket even when
    // earlier packets arrive short. The count is widened first so that the product is not computed
    // in 32 bits.
    explicit FrameList(uint32_t count, uint16_t maxPacket)
        : frames(count), data(size_t{count} * maxPacket) {
        for (auto &frame : frames) {
            frame.frReqCount = maxPacket;
            // This status means that the packet is still pending. Delivery, loss, abort or
            // unplugging replaces it, and a wait that gives up returns it.
            frame.mark(kUSBLowLatencyIsochTransferKey, 0);
        }
    }
    std::vector<IsocFrame> frames;
    std::vector<uint8_t> data;
};

// Marks the packets as pending again before queuing, so a list that was used before does not look
// delivered already.
IOReturn queue(
    UsbInterface &interface, FrameList &list, uint64_t frameStart,
    UsbCompletion completion = [](void *, IOReturn, void *) {}, void *refcon = nullptr) {
    for (auto &frame : list.frames)
        frame.mark(kUSBLowLatencyIsochTransferKey, 0);
    // The packets are written after this call returns, so the list must outlive the read and its
    // vectors must not be resized meanwhile. frameStart counts bus frames of 1 ms, and each of
    // them takes eight packets.
    return interface.readIsochPipeAsync(1, list.data.data(), frameStart,
                                        static_cast<uint32_t>(list.frames.size()), 1,
                                        list.frames.data(), completion, refcon);
}

// An interface needs this before its first read: without an event source, queuing fails with
// kIOUSBNoAsyncPortErr. The completion then runs on the loop of the thread that called this.
std::shared_ptr<RunLoopSource> attachSource(UsbInterface &interface) {
    std::shared_ptr<RunLoopSource> source;
    EXPECT_EQ(interface.createInterfaceAsyncEventSource(&source), kIOReturnSuccess);
    RunLoop::current().addSource(source);
    return source;
}

TEST(SimulatedTq500Test, DescriptorsAreThoseOfTheTq500) {
    SimulatedTq500 sim;
    std::shared_ptr<UsbService> service;
    // The product number is off by one, so a match on the vendor alone would not pass.
    EXPECT_EQ(sim.findDevice(0x0572, 0x8B31, &service), kIOReturnNoDevice);
    Opened tq500 = open(sim);
    ASSERT_EQ(tq500.interfaces.size(), 4u);
    UsbConfigurationDescriptor config;
    ASSERT_EQ(tq500.device->getConfigurationDescriptor(0, &config), kIOReturnSuccess);
    EXPECT_EQ(config.bNumInterfaces, 4);
    EXPECT_EQ(config.bConfigurationValue, 1);
    // This call takes an index, and setConfiguration takes the configuration's value. The only
    // configuration has index 0 and value 1, so 1 fails here and succeeds below.
    EXPECT_EQ(tq500.device->getConfigurationDescriptor(1, &config), kIOUSBConfigNotFound);
    EXPECT_EQ(tq500.device->setConfiguration(1), kIOReturnSuccess);

    struct Case {
        uint8_t interface, alternate;
        uint16_t maxPacket; // of pipe 1; 0: no endpoint
    };
    // The sizes above 1024 are totals for one microframe: a high-bandwidth endpoint sends up to
    // three transactions of 1024 bytes, which makes 3072.
    const Case cases[] = {{0, 0, 0}, {1, 0, 0},    {2, 0, 0},    {2, 1, 256},
                          {3, 0, 0}, {3, 1, 1024}, {3, 2, 2048}, {3, 3, 3072}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.interface) << "/" << int(c.alternate));
        UsbInterface &interface = tq500[c.interface];
        ASSERT_EQ(interface.setAlternateInterface(c.alternate), kIOReturnSuccess);
        // Starts at a count that no setting has, so a call that succeeds without writing its
        // result is noticed.
        uint8_t endpoints = 9;
        ASSERT_EQ(interface.getNumEndpoints(&endpoints), kIOReturnSuccess);
        // The control pipe is not part of this count, although it can be asked for as pipe 0 in
        // each setting.
        EXPECT_EQ(endpoints, c.maxPacket ? 1 : 0);
        UsbPipeProperties pipe;
        ASSERT_EQ(interface.getPipeProperties(0, &pipe), kIOReturnSuccess);
        EXPECT_EQ(pipe.transferType, kUsbControl);
        EXPECT_EQ(pipe.direction, kUsbAnyDirection);
        if (c.maxPacket) {
            ASSERT_EQ(interface.getPipeProperties(1, &pipe), kIOReturnSuccess);
            EXPECT_EQ(pipe.direction, kUsbIn);
            EXPECT_EQ(pipe.transferType, kUsbIsochronous);
            EXPECT_EQ(pipe.maxPacketSize, c.maxPacket);
            EXPECT_EQ(pipe.interval, 1);
        }
        // Asks for the first number past the last pipe: 1 where the setting has no endpoint, 2
        // where it has one.
        EXPECT_EQ(interface.getPipeProperties(endpoints + 1, &pipe), kIOUSBUnknownPipeErr);
    }
    EXPECT_EQ(tq500[3].setAlternateInterface(4), kIOReturnBadArgument);

    // The loop left interface 2 at alternate 1, so pipe 1 exists. The new size shows up without
    // choosing the setting again.
    sim.setAudioMaxPacketSize(100);
    UsbPipeProperties audio;
    ASSERT_EQ(tq500[2].getPipeProperties(1, &audio), kIOReturnSuccess);
    EXPECT_EQ(audio.maxPacketSize, 100);
}

TEST(SimulatedTq500Test, OnlyOneOpenerAtATime) {
    SimulatedTq500 sim;
    std::shared_ptr<UsbService> service;
    ASSERT_EQ(sim.findDevice(0x0572, 0x8B30, &service), kIOReturnSuccess);
    std::shared_ptr<UsbDevice> first, second;
    ASSERT_EQ(service->createDeviceInterface(&first), kIOReturnSuccess);
    ASSERT_EQ(service->createDeviceInterface(&second), kIOReturnSuccess);

    std::vector<std::shared_ptr<UsbInterface>> interfaces;
    // Interfaces can be listed while the device is closed; it is opening one that needs the device
    // open.
    ASSERT_EQ(first->createInterfaceIterator(&interfaces), kIOReturnSuccess);
    EXPECT_EQ(interfaces[3]->open(), kIOReturnNotOpen); // the device is not open yet
    EXPECT_EQ(first->resetDevice(), kIOReturnNotOpen);

    EXPECT_EQ(first->open(), kIOReturnSuccess);
    // Opening again through the same object succeeds and is not counted: the single close below is
    // enough to let the second object in.
    EXPECT_EQ(first->open(), kIOReturnSuccess);
    EXPECT_EQ(second->open(), kIOReturnExclusiveAccess);
    EXPECT_EQ(first->close(), kIOReturnSuccess);
    EXPECT_EQ(second->open(), kIOReturnSuccess);
    second->close();

    sim.setOpenedByAnotherProgram(true);
    EXPECT_EQ(first->open(), kIOReturnExclusiveAccess);
    sim.setOpenedByAnotherProgram(false);
    EXPECT_EQ(first->open(), kIOReturnSuccess);
}

// Whether another process can take the lock on the file now.
bool lockableByAnotherProcess(const std::string &path) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SimulatedTq500Test, SimulatorsSharingALockFileAreOneDeviceAcrossProcesses) {
    testing_support::TempDir dir;
    const std::string lock = (dir.path() / "tq500.lock").string();
    SimulatedTq500 mine, other;
    mine.shareOpenAcrossProcesses(lock);
    other.shareOpenAcrossProcesses(lock);
    const auto deviceOf = [](SimulatedTq500 &sim) {
        std::shared_ptr<UsbService> service;
        std::shared_ptr<UsbDevice> device;
        EXPECT_EQ(sim.findDevice(0x0572, 0x8B30, &service), kIOReturnSuccess);
        EXPECT_EQ(service->createDeviceInterface(&device), kIOReturnSuccess);
        return device;
    };
    auto first = deviceOf(mine);
    auto second = deviceOf(other);

    ASSERT_EQ(first->open(), kIOReturnSuccess);
    EXPECT_EQ(first->open(), kIOReturnSuccess) << "the opener may open again";
    EXPECT_EQ(second->open(), kIOReturnExclusiveAccess);
    EXPECT_FALSE(lockableByAnotherProcess(lock));
    first->close();
    EXPECT_TRUE(lockableByAnotherProcess(lock));
    ASSERT_EQ(second->open(), kIOReturnSuccess);
    EXPECT_EQ(first->open(), kIOReturnExclusiveAccess);

    // A device that leaves the bus is closed with it.
    other.unplug();
    EXPECT_EQ(first->open(), kIOReturnSuccess);
    first->close();
}

struct RecordingHandler final : ControlRequestHandler {
    // Returning nullopt passes the request on, and a request that nobody takes stalls, as request
    // 99 does below. The 1 in the reply is the number of bytes written to pData.
    std::optional<ControlReply> handleControlRequest(const UsbDeviceRequest &request) override {
        if (request.bRequest != 4) // I2C read on port 0
            return std::nullopt;
        static_cast<uint8_t *>(request.pData)[0] = 0x5A;
        return ControlReply{kIOReturnSuccess, 1};
    }
    void deviceReset() override { ++resets; }
    int resets = 0;
};

TEST(SimulatedTq500Test, ControlRequestsGoToBridgeRegistersThenHandlersElseStall) {
    SimulatedTq500 sim;
    auto handler = std::make_shared<RecordingHandler>();
    sim.addControlRequestHandler(handler);
    Opened tq500 = open(sim);
    UsbInterface &video = tq500[3];

    uint8_t value[4] = {0x78, 0, 0, 0};
    // 0x40 is a vendor request towards the device and 0xC0 one from it. The register address
    // travels in wIndex, here 0x74, and wLenDone starts at 0 to be filled in by the call.
    UsbDeviceRequest write{0x40, 12, 0x000F, 0x0074, 4, value, 0};
    EXPECT_EQ(video.controlRequest(0, write), kIOReturnSuccess);
    EXPECT_EQ(write.wLenDone, 4u);
    EXPECT_EQ(sim.bridgeRegisters().value(0x74), 0x78u);

    sim.bridgeRegisters().setValue(0x10, 0x44332211);
    uint8_t answer[4] = {};
    // Registers go out lowest byte first, so two bytes of 0x44332211 are 0x11 and then 0x22.
    UsbDeviceRequest read{0xC0, 13, 0x0003, 0x0010, 2, answer, 0};
    EXPECT_EQ(video.controlRequest(0, read), kIOReturnSuccess);
    EXPECT_EQ(read.wLenDone, 2u);
    EXPECT_EQ(answer[0], 0x11);
    EXPECT_EQ(answer[1], 0x22);

    // A register is four bytes wide; a fifth byte makes the request stall instead of being cut
    // short.
    uint8_t big[5] = {};
    UsbDeviceRequest tooLong{0xC0, 13, 0x000F, 0x0010, 5, big, 0};
    EXPECT_EQ(video.controlRequest(0, tooLong), kIOUSBPipeStalled);

    uint8_t i2c[1] = {};
    UsbDeviceRequest i2cRead{0xC0, 4, 0x8819, 0x0803, 1, i2c, 0};
    EXPECT_EQ(video.controlRequest(0, i2cRead), kIOReturnSuccess);
    EXPECT_EQ(i2c[0], 0x5A);

    UsbDeviceRequest unknown{0x40, 99, 0, 0, 0, nullptr, 0};
    EXPECT_EQ(video.controlRequest(0, unknown), kIOUSBPipeStalled);

    // Arms one stall for the next request that the predicate accepts. The write does not match and
    // leaves it armed, the first read uses it up, and the second read works again.
    sim.stallControlRequests(1, [](const UsbDeviceRequest &r) { return r.bRequest == 13; });
    EXPECT_EQ(video.controlRequest(0, write), kIOReturnSuccess); // not matched
    EXPECT_EQ(video.controlRequest(0, read), kIOUSBPipeStalled);
    EXPECT_EQ(video.controlRequest(0, read), kIOReturnSuccess);

    // Stalled requests are recorded as well: write, read, five-byte read, I2C read, unknown,
    // write, stalled read, read. Index 6 is therefore the stall that was armed.
    const auto recorded = sim.controlRequests();
    ASSERT_EQ(recorded.size(), 8u);
    EXPECT_EQ(recorded[0].bRequest, 12);
    EXPECT_EQ(recorded[0].data, (std::vector<uint8_t>{0x78, 0, 0, 0}));
    EXPECT_EQ(recorded[1].data, (std::vector<uint8_t>{0x11, 0x22}));
    EXPECT_EQ(recorded[2].status, kIOUSBPipeStalled);
    EXPECT_EQ(recorded[3].wValue, 0x8819);
    EXPECT_EQ(recorded[6].status, kIOUSBPipeStalled);

    // A reset brings the bridge and the handlers back to power-on state.
    EXPECT_EQ(tq500.device->resetDevice(), kIOReturnSuccess);
    EXPECT_EQ(sim.bridgeRegisters().value(0x74), 0u);
    EXPECT_EQ(handler->resets, 1);
}

TEST(SimulatedTq500Test, PacketsCarryTheStreamAndCompleteOnTheReadersRunLoop) {
    SimulatedTq500 sim;
    Opened tq500 = open(sim);
    UsbInterface &audio = tq500[2];
    ASSERT_EQ(audio.setAlternateInterface(1), kIOReturnSuccess);
    FrameList list(64, 256);
    EXPECT_EQ(queue(audio, list, 10), kIOUSBNoAsyncPortErr);
    auto source = attachSource(audio);

    uint64_t bus = 0;
    ASSERT_EQ(audio.getBusFrameNumber(&bus), kIOReturnSuccess);
    EXPECT_EQ(bus, 1u); // never 0
    int completions = 0;
    IOReturn result = kIOReturnError;
    // The lambda captures nothing and gets its counters through refcon, so the pair and what it
    // points to must live until the completion has run.
    auto done = [](void *refcon, IOReturn status, void *) {
        auto *counts = static_cast<std::pair<int *, IOReturn *> *>(refcon);
        ++*counts->first;
        *counts->second = status;
    };
    std::pair<int *, IOReturn *> refcon{&completions, &result};
    ASSERT_EQ(queue(audio, list, 10, done, &refcon), kIOReturnSuccess);
    for (auto &frame : list.frames)
        sim.waitForPacket(frame, kLimits, {});
    for (uint32_t j = 0; j < 64; ++j) {
        const IsocFrame &frame = list.frames[j];
        // 48000 samples a second over 8000 microframes is 6 stereo frames of 4 bytes, which is 24.
        // A packet shorter than its slot reports an underrun, so that status is the normal one
        // here.
        ASSERT_EQ(frame.status(), kIOReturnUnderrun); // 24 of 256 bytes
        ASSERT_EQ(frame.frActCount, 24);
        // Bus frame 1 begins at microframe 0, so frame 10 begins at 72 and packet j falls in
        // microframe 72 + j.
        const uint64_t microframe = (10 - 1) * 8 + j;
        // The stamp is the end of the packet's slot in microseconds: 9125 for the first packet, in
        // microframe 72.
        EXPECT_EQ(frame.frTimeStamp, (microframe + 1) * 125);
        const uint8_t *packet = list.data.data() + 256 * j;
        // Samples are 16-bit with the low byte first, left before right. The first packet starts
        // at sample frame 6 * 72 = 432.
        const auto left = static_cast<int16_t>(packet[0] | packet[1] << 8);
        EXPECT_EQ(left, SampleCounterAudio::left(6 * microframe));
    }
    EXPECT_EQ(completions, 0); // only when the loop runs
    while (RunLoop::current().runOnce()) {
    }
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(result, kIOReturnSuccess);

    // The bus is now past frame 10: that start is too old.
    EXPECT_EQ(queue(audio, list, 10), kIOReturnIsoTooOld);
}

TEST(SimulatedTq500Test, InjectedPacketFaults) {
    SimulatedTq500 sim;
    Opened tq500 = open(sim);
    UsbInterface &video = tq500[3];
    ASSERT_EQ(video.setAlternateInterface(3), kIOReturnSuccess);
    auto source = attachSource(video);
    FrameList list(16, 3072);

    sim.losePackets(Stream::Video, 3);
    ASSERT_EQ(queue(video, list, 5), kIOReturnSuccess);
    // Packets settle in slot order, so waiting for the last one is enough to check them all.
    sim.waitForPacket(list.frames.back(), kLimits, {});
    for (uint32_t j = 0; j < 16; ++j) {
        EXPECT_EQ(list.frames[j].status(), j < 3 ? kIOUSBNotSent2Err : kIOReturnUnderrun) << j;
        // Ties the two conditions together: a lost packet has no bytes, and a delivered one has
        // some.
        EXPECT_EQ(list.frames[j].frActCount == 0, j < 3) << j;
    }

    // The 2 counts reads from here on: the first is accepted and the second is refused, although
    // frame 20 still lies ahead of the bus.
    sim.refuseReadAsTooOld(Stream::Video, 2);
    EXPECT_EQ(queue(video, list, 10), kIOReturnSuccess);
    EXPECT_EQ(queue(video, list, 20), kIOReturnIsoTooOld);
    // Takes back the accepted read before the same list is queued again.
    video.cancelIsochReads(list.frames.data());

    sim.hangPackets(Stream::Video, true);
    ASSERT_EQ(queue(video, list, 30), kIOReturnSuccess);
    EXPECT_EQ(sim.waitForPacket(list.frames[0], kLimits, {}), kUSBLowLatencyIsochTransferKey);
    // The packet's slot is microframe 232 and ends at 233; one second more is 8000 microframes, so
    // the wait gives up at 8233.
    EXPECT_EQ(sim.busMicroframe(), (30 - 1) * 8 + 1 + 8000u); // 1 s past due
    // A hung packet stays pending after the wait, and cancelling the read is what settles it.
    EXPECT_EQ(video.cancelIsochReads(list.frames.data()), kIOReturnSuccess);
    EXPECT_EQ(list.frames[0].status(), kIOReturnAborted);
}

TEST(SimulatedTq500Test, UnplugEndsReadsAndCallsThenReplugComesBackFresh) {
    SimulatedTq500 sim;
    std::vector<std::pair<uint16_t, uint16_t>> left;
    const int observer = sim.addDeviceLeftObserver(
        [&](uint16_t vendor, uint16_t product) { left.emplace_back(vendor, product); });
    Opened tq500 = open(sim);
    UsbInterface &audio = tq500[2];
    ASSERT_EQ(audio.setAlternateInterface(1), kIOReturnSuccess);
    auto source = attachSource(audio);
    IOReturn result = kIOReturnSuccess;
    FrameList list(8, 256);
    ASSERT_EQ(queue(
                  audio, list, 5,
                  [](void *refcon, IOReturn status, void *) {
                      *static_cast<IOReturn *>(refcon) = status;
                  },
                  &result),
              kIOReturnSuccess);

    // The packets are settled at once, without a wait, while the completion still has to come
    // through the run loop.
    sim.unplug();
    for (const auto &frame : list.frames)
        EXPECT_EQ(frame.status(), kIOReturnNoDevice);
    while (RunLoop::current().runOnce()) {
    }
    EXPECT_EQ(result, kIOReturnNoDevice);
    EXPECT_EQ(left, (std::vector<std::pair<uint16_t, uint16_t>>{{0x0572, 0x8B30}}));

    uint64_t bus = 0;
    EXPECT_EQ(audio.getBusFrameNumber(&bus), kIOReturnNoDevice);
    UsbDeviceRequest request{0xC0, 13, 0xF, 0, 4, &bus, 0};
    EXPECT_EQ(audio.controlRequest(0, request), kIOReturnNoDevice);
    EXPECT_EQ(queue(audio, list, 50), kIOReturnNoDevice);
    EXPECT_EQ(tq500.device->open(), kIOReturnNoDevice);
    std::shared_ptr<UsbService> service;
    EXPECT_EQ(sim.findDevice(0x0572, 0x8B30, &service), kIOReturnNoDevice);

    sim.replug();
    EXPECT_EQ(audio.getBusFrameNumber(&bus), kIOReturnNoDevice); // old objects stay dead
    Opened again = open(sim);
    UsbPipeProperties pipe;
    EXPECT_EQ(again[2].getPipeProperties(1, &pipe), kIOUSBUnknownPipeErr); // back at alternate 0
    // With the observer gone the second unplug adds nothing, so the list keeps its single entry.
    sim.removeDeviceLeftObserver(observer);
    sim.unplug();
    EXPECT_EQ(left.size(), 1u);
}

TEST(SimulatedTq500Test, RealTimeClockDeliversPacketsNoSoonerThanTheirSlot) {
    // Taken before the simulator exists, so the measured time covers its whole bus time. The check
    // is a lower bound, which a slow machine cannot break.
    const auto started = std::chrono::steady_clock::now();
    SimulatedTq500 sim(SimulatedTq500::Clock::RealTime);
    Opened tq500 = open(sim);
    UsbInterface &audio = tq500[2];
    ASSERT_EQ(audio.setAlternateInterface(1), kIOReturnSuccess);
    auto source = attachSource(audio);
    uint64_t bus = 0;
    ASSERT_EQ(audio.getBusFrameNumber(&bus), kIOReturnSuccess);
    FrameList list(160, 256); // 20 ms
    // Starts five frames ahead because the bus keeps running in real time, and a start that has
    // already passed would be refused as too old.
    ASSERT_EQ(queue(audio, list, bus + 5), kIOReturnSuccess);
    for (auto &frame : list.frames)
        EXPECT_NE(sim.waitForPacket(frame, kLimits, {}), kUSBLowLatencyIsochTransferKey);
    // The slot of the last of 160 packets. If the bus stood at frame 1 this is 5 * 8 + 159 = 199,
    // which is 24.875 ms.
    const uint64_t lastSlot = (bus + 5 - 1) * 8 + 159;
    // Eight packets a millisecond of real time, never ahead of it.
    EXPECT_GE(std::chrono::steady_clock::now() - started,
              std::chrono::microseconds(125) * lastSlot);
    const uint8_t *last = list.data.data() + 256 * 159;
    EXPECT_EQ(static_cast<int16_t>(last[0] | last[1] << 8), SampleCounterAudio::left(6 * lastSlot));
}

} // namespace
