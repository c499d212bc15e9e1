/*
 * Runs whole playback sessions of the TQ500 object against the simulated device `sim`. getAttached
 * gives an object, startPlayback starts a session that delivers sound and pictures to the hooks
 * and frames to getFrame, and stopPlayback or the object's destruction ends it. sessionEnded then
 * tells whether and with which status it ended. The session works beside the test thread, so the
 * tests wait with eventually for counts or for the end, and what both sides touch is atomic or
 * locked.
 */
#include "Tavrel/Device/TQ500/TQ500.h"

#include "Tavrel/Device/RKDevice.h"
#include "Tavrel/Device/TQ500/Device.h"
#include "tests/Tavrel/Device/TQ500/session_fixture.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AudioBlocks;
using testing_support::eventually;

class TQ500Test : public testing_support::SessionTest {
protected:
    // Frames published since the call, through the object.
    bool waitForFramesOf(RKDevice &device, int publications) {
        // No buffer has the index 99, so the first poll always counts as a change and lifts seen
        // from -1 to 0. For two publications the index must therefore change twice more. getFrame
        // itself publishes, so several frames that arrive between two polls count as one.
        unsigned long shown = 99;
        int seen = -1; // the first answer is the current one
        return eventually([&] {
            unsigned long index = 0;
            device.getFrame(&index);
            if (index != shown) {
                shown = index;
                ++seen;
            }
            return seen >= publications;
        });
    }
    bool waitForBlocksOf(AudioBlocks &counter, int more) {
        // The target starts from the count at the time of the call, so blocks delivered earlier
        // don't satisfy the wait.
        const int target = counter.count() + more;
        return eventually([&] { return counter.count() >= target; });
    }
    // Observes RKDeviceDidDisconnectNotification from `sender`.
    platform::ObserverRegistration observeDisconnect(const void *sender, std::atomic<int> *count) {
        return platform::ObserverRegistration(
            platform::NotificationCenter::defaultCenter(), RKDeviceDidDisconnectNotification,
            sender, [count](const platform::Notification &) { ++*count; });
    }
};

TEST_F(TQ500Test, NothingAttachedNothingFound) {
    sim.unplug();
    EXPECT_FALSE(RKDeviceIsConnected());
    EXPECT_FALSE(TQ500::deviceIsConnected());
    EXPECT_EQ(RKDeviceGetAttached(), nullptr);
    EXPECT_EQ(TQ500::getAttached(), nullptr);
}

TEST_F(TQ500Test, AttachedDeviceGivesAnObjectWithTheRingAndPictureSize) {
    EXPECT_TRUE(RKDeviceIsConnected());
    RKDeviceRef device = RKDeviceGetAttached();
    ASSERT_NE(device, nullptr);
    // The general function knows only RKDevice, yet the object behind it must be the TQ500 kind.
    EXPECT_NE(dynamic_cast<TQ500 *>(device.get()), nullptr);
    unsigned char *bufs = nullptr;
    unsigned long size = 0, count = 0, x = 0, y = 0;
    EXPECT_EQ(device->getBufs(&bufs, &size, &count), 0);
    EXPECT_NE(bufs, nullptr);
    EXPECT_EQ(size, 614400u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(device->getResolutionX(&x, &y), 0);
    EXPECT_EQ(x, 640u);
    EXPECT_EQ(y, 480u);
    EXPECT_EQ(device->setFormat(1), 0);
    EXPECT_EQ(device->setFormat(2), kIOReturnInvalid);
    // Exactly one initialisation for the one object; asking for connection, buffers, size and
    // format adds no other.
    EXPECT_EQ(countMessages("device init status kIOReturnSuccess"), 1);
}

TEST_F(TQ500Test, ConsumerHookGetsTheBlocksWithTheObjectAsDevice) {
    RKDeviceRef device = TQ500::getAttached();
    ASSERT_NE(device, nullptr);
    AudioBlocks consumer;
    device->setAudioHook(AudioBlocks::hook, &consumer);
    device->startPlayback();
    ASSERT_TRUE(waitForBlocksOf(consumer, 20));
    // The hook must be given the object the consumer holds, not the inner Device that the object
    // uses.
    EXPECT_EQ(consumer.device(), device.get());
    EXPECT_TRUE(consumer.whole());
    EXPECT_TRUE(consumer.contiguous());

    // A null hook stops the delivery, not the session.
    device->setAudioHook(nullptr, nullptr);
    // The exact comparison below needs setAudioHook to return only when no call of the old hook is
    // still running. The three frames in between give a stray block time to show up.
    const int held = consumer.count();
    EXPECT_TRUE(waitForFramesOf(*device, 3));
    EXPECT_EQ(consumer.count(), held);
    // Starts as an error, so the success checked at the end must have been written by
    // sessionEnded.
    IOReturn status = kIOReturnError;
    EXPECT_FALSE(device->sessionEnded(&status));
    device->setAudioHook(AudioBlocks::hook, &consumer);
    EXPECT_TRUE(waitForBlocksOf(consumer, 10));
    device->stopPlayback();
    // Asked once, without waiting: when stopPlayback returns, the session has already ended.
    ASSERT_TRUE(device->sessionEnded(&status));
    EXPECT_EQ(status, kIOReturnSuccess);
}

// What the consumer's picture hook gets: the object as device, and each
// picture's number (the simulator's stamp, read from the copy) and capture
// position. From the first picture with a position on, it drops the
// picture `dropAfter` pictures later.
struct PictureLog {
    static void hook(void *ctx, void *device, const RKPicture &picture) {
        auto *self = static_cast<PictureLog *>(ctx);
        std::vector<uint8_t> copy(Device::kFrameBytes);
        picture.copyTo(copy.data(), Device::kFrameRowBytes);
        // Reads the number from the brightness of square cells. The callback gives the mean of one
        // cell, taking the second byte of each two-byte pixel, hence the offset 2 * x + 1.
        const uint64_t number = platform::PictureNumberStamp::read([&](int column, int row) {
            double sum = 0.0;
            const int size = platform::PictureNumberStamp::kCellPixels;
            for (int y = row * size; y < (row + 1) * size; ++y)
                for (int x = column * size; x < (column + 1) * size; ++x)
                    sum += copy[size_t(y) * Device::kFrameRowBytes + 2 * size_t(x) + 1];
            return sum / (size * size);
        });
        std::lock_guard<std::mutex> lock(self->mutex);
        self->device = device;
        // numbers is empty only until the first picture is logged, so the drop is asked for once.
        // This has to come before the push_back below, which ends that condition.
        if (picture.capturePosition() != RKPicture::kUnknownPosition && self->numbers.empty() &&
            self->sim)
            self->sim->dropPicture(number + self->dropAfter);
        // Pictures without a position are skipped only before the first one that has it. Later
        // ones are logged even when their position is unknown, so the test can't overlook them.
        if (picture.capturePosition() != RKPicture::kUnknownPosition || !self->numbers.empty()) {
            self->numbers.push_back(number);
            self->positions.push_back(picture.capturePosition());
        }
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex);
        return numbers.size();
    }

    platform::SimulatedTq500 *sim = nullptr;
    // With a first logged picture number of 7 and a value of 20, picture 27 is dropped.
    uint64_t dropAfter = 0;
    mutable std::mutex mutex;
    const void *device = nullptr;
    std::vector<uint64_t> numbers;
    std::vector<uint64_t> positions;
};

// Every picture of the session reaches the consumer once and in order,
// with where it began on the sound; a picture whose first field was lost
// is missing, and the positions leave its slot open.
TEST_F(TQ500Test, ConsumerPictureHookGetsEveryPictureOnceWithWhereItBegan) {
    sim.setPictureNumbers(true);
    RKDeviceRef device = TQ500::getAttached();
    ASSERT_NE(device, nullptr);
    PictureLog consumer;
    consumer.sim = &sim;
    consumer.dropAfter = 20;
    device->setPictureHook(PictureLog::hook, &consumer);
    device->startPlayback();
    // Sixty logged pictures reach well past the gap after the first twenty, so both sides of it
    // are checked.
    ASSERT_TRUE(eventually([&] { return consumer.count() >= 60; }));
    // With the hook removed and the session stopped, nothing writes to the log any more, and the
    // vectors are read below without the lock.
    device->setPictureHook(nullptr, nullptr);
    device->stopPlayback();

    EXPECT_EQ(consumer.device, device.get());
    const uint64_t first = consumer.numbers.front();
    const uint64_t dropped = first + 20;
    for (size_t k = 0; k < consumer.numbers.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        const uint64_t number = consumer.numbers[k];
        // Entry 19 is first + 19, and entry 20 is already first + 21, because first + 20 was
        // dropped.
        EXPECT_EQ(number, first + k + (k >= 20 ? 1 : 0));
        // Picture n begins in the microframe of its first byte: within six
        // audio frames (one microframe) of where its sound begins.
        const double expected = double(consumer.positions.front()) +
                                double(platform::SyncMarks::firstAudioFrameOf(number)) -
                                double(platform::SyncMarks::firstAudioFrameOf(first));
        EXPECT_NEAR(double(consumer.positions[k]), expected, 6.0);
        EXPECT_NE(number, dropped);
    }
}

TEST_F(TQ500Test, ObjectWhileAnotherProgramHoldsTheDevice) {
    sim.setOpenedByAnotherProgram(true);
    RKDeviceRef device = RKDeviceGetAttached();
    ASSERT_NE(device, nullptr); // the device is opened by sessions only
    device->startPlayback();
    IOReturn status = kIOReturnSuccess;
    // startPlayback reports nothing itself; the refusal to open the device arrives as the status
    // of a session that ends on its own.
    ASSERT_TRUE(eventually([&] { return device->sessionEnded(&status); }));
    EXPECT_EQ(status, kIOReturnExclusiveAccess);
    device->stopPlayback();
    // Stopping a session that has already ended is allowed and logs no second ending.
    EXPECT_EQ(countMessages("run thread ending kIOReturnExclusiveAccess"), 1);
}

TEST_F(TQ500Test, UnplugPostsOneNotificationWithTheObjectAsSender) {
    RKDeviceRef device = RKDeviceGetAttached();
    ASSERT_NE(device, nullptr);
    std::atomic<int> fromDevice{0}, fromOthers{0};
    const auto mine = observeDisconnect(device.get(), &fromDevice);
    // The address of this local stands for a sender that never posts. Its count must stay 0, or
    // the notification went out without the right sender.
    const int other = 0;
    const auto others = observeDisconnect(&other, &fromOthers);
    device->startPlayback();
    ASSERT_TRUE(waitForFramesOf(*device, 2));

    sim.unplug();
    IOReturn status = kIOReturnSuccess;
    ASSERT_TRUE(eventually([&] { return device->sessionEnded(&status); }, 2s));
    EXPECT_EQ(status, kIOReturnNoDevice);
    // Read right after the session reports its end, so the notification has to be posted before
    // that.
    EXPECT_EQ(fromDevice.load(), 1);
    EXPECT_EQ(fromOthers.load(), 0);
    const auto start = std::chrono::steady_clock::now();
    device->stopPlayback();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    // Plugged in again, the device is found afresh and streams.
    sim.replug();
    // The first object is still held here, so the new one has an address of its own, and the last
    // check shows that the old one posts nothing more.
    RKDeviceRef again = RKDeviceGetAttached();
    ASSERT_NE(again, nullptr);
    again->startPlayback();
    EXPECT_TRUE(waitForFramesOf(*again, 2));
    again->stopPlayback();
    ASSERT_TRUE(again->sessionEnded(&status));
    EXPECT_EQ(status, kIOReturnSuccess);
    EXPECT_EQ(fromDevice.load(), 1);
}

TEST_F(TQ500Test, DestroyingTheObjectStopsItsSession) {
    RKDeviceRef device = RKDeviceGetAttached();
    ASSERT_NE(device, nullptr);
    device->startPlayback();
    ASSERT_TRUE(waitForFramesOf(*device, 2));
    device.reset();
    // The message is counted straight after reset, so the destructor must wait until the run
    // thread has ended. Otherwise that thread could still use the destroyed object.
    EXPECT_EQ(countMessages("run thread ending kIOReturnSuccess"), 1);

    // The device is free for the next object.
    RKDeviceRef next = RKDeviceGetAttached();
    ASSERT_NE(next, nullptr);
    next->startPlayback();
    EXPECT_TRUE(waitForFramesOf(*next, 2));
    next.reset();
    // The second object adds one ending of its own, also with success, which makes two in all.
    EXPECT_EQ(countMessages("run thread ending kIOReturnSuccess"), 2);
}

} // namespace
