/*
 * Feeds a Device made-up video and audio bytes and checks its ring of four frame buffers, the row
 * blend and the rules for changing the audio hook. A completed frame becomes buf_complete and
 * raises frames_pending; getFrame then blends it, makes it buf_display and returns its index in
 * the ring. Some tests go through the parser with feedVideo, others write buf_complete and
 * frames_pending themselves to reach getFrame alone. The hook tests call setAudioHook while a hook
 * is running, from another thread and from inside the hook.
 */
#include "tests/Tavrel/Device/TQ500/device_fixture.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using testing_support::readFile;

// Black in two-byte pixels with the colour byte first: 0x80 at even offsets is neutral colour,
// 0x00 at odd offsets is no brightness. The parity counts from buf, so buf must start on a pixel.
bool isBlack(const unsigned char *buf, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        if (buf[i] != ((i % 2) ? 0x00 : 0x80))
            return false;
    }
    return true;
}

TEST_F(DeviceTest, InitBuildsFourBlackBuffersInTheirStartingRoles) {
    EXPECT_EQ(bufferIndex(device->buf_display), 0u);
    EXPECT_EQ(bufferIndex(device->buf_complete), 1u);
    EXPECT_EQ(bufferIndex(device->buf_fill), 2u);
    EXPECT_EQ(bufferIndex(device->buf_spare), 3u);
    // One call covers all four buffers, because they lie one after the other in a single block
    // starting at buf_base.
    EXPECT_TRUE(isBlack(device->buf_base, Device::kFrameBytes * Device::kFrameCount));
    EXPECT_EQ(device->frames_pending, 0);
    EXPECT_EQ(device->pstate, -1);
    EXPECT_EQ(device->pcode, 0u);
    EXPECT_EQ(device->pline, 0);
    EXPECT_EQ(device->audio_count, 0);
    EXPECT_TRUE(std::all_of(device->audio_buf, device->audio_buf + Device::kAudioBufSamples,
                            [](short s) { return s == 0; }));
    const std::string log = readFile(logPath());
    EXPECT_NE(log.find(" device init status kIOReturnSuccess\n\n"), std::string::npos) << log;
}

TEST_F(DeviceTest, ReportsTheRingAndThePictureSize) {
    unsigned char *bufs = nullptr;
    unsigned long size = 0, count = 0;
    EXPECT_EQ(device->getBufs(&bufs, &size, &count), 0);
    EXPECT_EQ(bufs, device->buf_base);
    // 640 x 480 pixels of two bytes each make 614400 bytes per buffer.
    EXPECT_EQ(size, 614400u);
    EXPECT_EQ(count, 4u);

    unsigned long x = 0, y = 0;
    EXPECT_EQ(device->getResolution(&x, &y), 0);
    EXPECT_EQ(x, 640u);
    EXPECT_EQ(y, 480u);
    // Null pointers are accepted here, whereas getBufs stops the program on them.
    EXPECT_EQ(device->getResolution(nullptr, nullptr), 0);
}

TEST_F(DeviceTest, GetBufsWithoutAnOutPointerStops) {
    unsigned char *bufs = nullptr;
    unsigned long value = 0;
    // The call that dies runs in a child process, so the test and its device go on. The second
    // argument must match the child's error output, which ties each stop to the pointer that was
    // null.
    EXPECT_DEATH(device->getBufs(nullptr, &value, &value), "bufs");
    EXPECT_DEATH(device->getBufs(&bufs, nullptr, &value), "size");
    EXPECT_DEATH(device->getBufs(&bufs, &value, nullptr), "count");
}

TEST_F(DeviceTest, GetFrameWithNothingPendingChangesNothing) {
    // The mark shows whether getFrame touched a frame that was not pending. Index 0 is the buffer
    // already on display, and the 99 set beforehand proves that the index is written even when
    // nothing is new.
    device->buf_complete[0] = 7;
    unsigned long index = 99;
    EXPECT_EQ(device->getFrame(&index), 0);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(device->getFrame(nullptr), 0);
    EXPECT_EQ(bufferIndex(device->buf_complete), 1u);
    EXPECT_EQ(device->buf_complete[0], 7);
}

// One field-1 line, then the code that starts the next frame.
std::vector<uint8_t> oneCompletedFrame() {
    std::vector<uint8_t> stream;
    testing_support::appendVideoLine(stream, testing_support::kCodeField1, nullptr);
    // The closing code opens a new line without its data, so the parser is left in the middle of
    // that line. Callers feed kVideoLineBytes more bytes before the next stream, or its start
    // would be taken as the rest of this line.
    stream.insert(stream.end(), {0xFF, 0x00, 0x00, testing_support::kCodeField0});
    return stream;
}

TEST_F(DeviceTest, PublishesBuffersInRingOrderOneCallPerFrame) {
    // The parser fills buffer 2 first; then the ring turns through 1, 3, 0, 2.
    const unsigned long expected[] = {2, 1, 3, 0, 2, 1};
    for (unsigned long want : expected) {
        ASSERT_EQ(feedVideo(oneCompletedFrame()), kIOReturnSuccess);
        // Consume the rest of the line the trailing code opened.
        ASSERT_EQ(feedVideo(std::vector<uint8_t>(testing_support::kVideoLineBytes, 0x10)),
                  kIOReturnSuccess);
        EXPECT_EQ(device->frames_pending, 1);
        unsigned long index = 99;
        device->getFrame(&index);
        EXPECT_EQ(index, want);
        EXPECT_EQ(device->frames_pending, 0);
        // Sorted, the four roles must give 0, 1, 2, 3. If two roles shared a buffer, the parser
        // could write into the frame that is on display.
        std::vector<unsigned long> roles = {
            bufferIndex(device->buf_display), bufferIndex(device->buf_complete),
            bufferIndex(device->buf_fill), bufferIndex(device->buf_spare)};
        std::sort(roles.begin(), roles.end());
        EXPECT_EQ(roles, (std::vector<unsigned long>{0, 1, 2, 3})) << "four different buffers";
    }
}

TEST_F(DeviceTest, OnlyTheNewestOfSeveralFramesIsPublished) {
    for (int i = 0; i < 3; ++i) {
        feedVideo(oneCompletedFrame());
        feedVideo(std::vector<uint8_t>(testing_support::kVideoLineBytes, 0x10));
    }
    EXPECT_EQ(device->frames_pending, 3);
    // The pointer is taken before getFrame, because that call hands the buffers new roles and
    // buf_complete then names another one.
    unsigned char *newest = device->buf_complete;
    unsigned long index = 99;
    device->getFrame(&index);
    EXPECT_EQ(device->buf_display, newest);
    EXPECT_EQ(device->getFrame(&index), 0);
    EXPECT_EQ(device->buf_display, newest) << "nothing new: the same frame stays on display";
}

// Fills buf_complete row by row and publishes it.
void publishRows(Device &device, const std::vector<uint8_t> &rowValues) {
    // Writes past the parser, straight into the buffer that getFrame takes next; setting
    // frames_pending to 1 is what makes getFrame accept it. rowValues needs one entry for each of
    // the kFrameHeight rows.
    for (size_t r = 0; r < Device::kFrameHeight; ++r)
        memset(device.buf_complete + r * Device::kFrameRowBytes, rowValues[r],
               Device::kFrameRowBytes);
    device.frames_pending = 1;
    device.getFrame(nullptr);
}

TEST_F(DeviceTest, BlendAveragesEachRowWithTheUnblendedRowBelow) {
    struct Case {
        const char *name;
        uint8_t (*value)(size_t row);
    };
    // With alternating rows the row above and the row below are equal, so they can't show which
    // one is used. The ramp can: r * 37 wraps at 256, so row 6 is 222 and row 7 is 3, which blend
    // to 112.
    const Case cases[] = {
        {"rows alternate 0 and 200", [](size_t r) -> uint8_t { return r % 2 ? 200 : 0; }},
        {"odd sums round down", [](size_t r) -> uint8_t { return r % 2 ? 255 : 0; }},
        {"ramp", [](size_t r) -> uint8_t { return static_cast<uint8_t>(r * 37); }},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> rows(Device::kFrameHeight);
        for (size_t r = 0; r < rows.size(); ++r)
            rows[r] = c.value(r);
        publishRows(*device, rows);
        for (size_t r = 0; r < Device::kFrameHeight; ++r) {
            // The sum is formed as int, so two bytes don't overflow; 0 and 255 give 127. The last
            // row has none below it and stays as it was.
            const uint8_t want =
                r + 1 < Device::kFrameHeight ? (rows[r] + rows[r + 1]) / 2 : rows[r];
            const unsigned char *got = row(device->buf_display, r);
            ASSERT_TRUE(std::all_of(got, got + Device::kFrameRowBytes,
                                    [&](unsigned char b) { return b == want; }))
                << c.name << ", row " << r << ": " << int(got[0]) << " instead of " << int(want);
        }
    }
}

TEST_F(DeviceTest, BlendCoversEveryStandardAndValuesOutsideTheTable) {
    // A standard the table does not know blends 480 rows like all the others.
    const uint32_t standards[] = {KS_AnalogVideo_NTSC_M,
                                  KS_AnalogVideo_PAL_B,
                                  KS_AnalogVideo_SECAM_L,
                                  KS_AnalogVideo_None,
                                  0x3,
                                  0x80000000u,
                                  0xFFFFFFFFu};
    std::vector<uint8_t> rows(Device::kFrameHeight);
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r] = r % 2 ? 200 : 0;
    for (uint32_t s : standards) {
        device->standard = static_cast<KS_AnalogVideoStandard>(s);
        // Publish until the buffer at the end of the block is blended, so
        // that a read past 480 rows would leave the ring.
        for (int turn = 0; turn < 4; ++turn) {
            publishRows(*device, rows);
            EXPECT_EQ(row(device->buf_display, 0)[0], 100) << std::hex << s;
            // Row 478 is the last one with a neighbour below, 0 and 200 giving 100. Row 479 keeps
            // its 200; any other value would mean it was blended with something outside the frame.
            EXPECT_EQ(row(device->buf_display, 478)[0], 100) << std::hex << s;
            EXPECT_EQ(row(device->buf_display, 479)[0], 200) << std::hex << s;
        }
    }
}

void countingHook(void *ctx, void *, const short *, unsigned long, unsigned long) {
    ++*static_cast<std::atomic<int> *>(ctx);
}

TEST_F(DeviceTest, ReplacingTheHookWaitsForTheRunningCall) {
    // The audio thread is inside the hook; a consumer replaces the pair and
    // frees the old context. setAudioHook must not return before the call
    // has ended.
    struct Blocking {
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        std::atomic<bool> replaced{false};
        // Needs no atomic: the audio thread writes it, and the test reads it only after joining
        // that thread.
        bool replacedWhileRunning = false;
    } state;
    auto blockingHook = [](void *ctx, void *, const short *, unsigned long, unsigned long) {
        auto *s = static_cast<Blocking *>(ctx);
        s->entered = true;
        while (!s->release)
            std::this_thread::yield();
        // Give a wrong setAudioHook the time to return.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s->replacedWhileRunning = s->replaced;
    };
    device->setAudioHook(blockingHook, &state);
    std::thread audio(
        [&] { feedAudio(testing_support::makeCounterAudio(Device::kAudioBlockFrames)); });
    // The consumer may start only once the hook is running. Otherwise it could replace the pair
    // first, and no call would be left to wait for.
    while (!state.entered)
        std::this_thread::yield();
    std::atomic<int> calls{0};
    std::thread consumer([&] {
        device->setAudioHook(countingHook, &calls);
        state.replaced = true;
    });
    state.release = true;
    // Both threads must have ended before the result is read and before state and calls, which
    // they use by address, go out of scope.
    audio.join();
    consumer.join();
    EXPECT_FALSE(state.replacedWhileRunning);

    feedAudio(testing_support::makeCounterAudio(Device::kAudioBlockFrames));
    // The first block went to the blocking hook and the second to the new one, so exactly one call
    // is counted.
    EXPECT_EQ(calls, 1) << "the new pair is called";
}

// It would wait for itself: refused in every build, with one log line, and
// the hook stays.
TEST_F(DeviceTest, AHookThatSetsItsOwnHookIsRefused) {
    struct Reentrant {
        Device *device;
        int calls = 0;
        int answer = 0;
    } state{device.get()};
    auto reentrant = [](void *ctx, void *, const short *, unsigned long, unsigned long) {
        auto *s = static_cast<Reentrant *>(ctx);
        // Only the first call tries to change the hook. The second block then reaches the same
        // hook, which makes calls 2 and shows that the refused change left the pair in place.
        if (s->calls++ == 0)
            s->answer = s->device->setAudioHook(nullptr, nullptr);
    };
    ASSERT_EQ(device->setAudioHook(reentrant, &state), 0);
    for (int block = 0; block < 2; ++block)
        feedAudio(testing_support::makeCounterAudio(Device::kAudioBlockFrames));
    EXPECT_EQ(state.answer, kIOReturnNotPermitted);
    EXPECT_EQ(state.calls, 2);
    const std::string log = readFile(logPath());
    const std::string refusal = "a hook must not set the hook that calls it; refused\n";
    EXPECT_NE(log.find(refusal), std::string::npos) << log;
    // The first and the last place of the text are the same, so it was logged once.
    EXPECT_EQ(log.find(refusal), log.rfind(refusal)) << log;
}

} // namespace
