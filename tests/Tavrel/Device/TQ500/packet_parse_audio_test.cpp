/*
 * Checks how packets of 16-bit stereo sound are gathered in audio_buf and handed to the audio hook
 * in blocks of 400 frames, or 800 samples. The fixture registers Blocks as the hook; the tests
 * feed packets and compare the delivered blocks, and whatever audio_count says is still waiting,
 * with a counter stream whose values tell where a sample belongs. audio_count is in samples, not
 * frames or bytes, and carries over from packet to packet, so a test that needs a certain fill
 * sets it first.
 */
#include "tests/Tavrel/Device/TQ500/device_fixture.h"

#include <cstring>

namespace {

using namespace testing_support;

// Keeps a copy of every block the hook receives.
struct Blocks {
    std::vector<std::vector<short>> blocks;
    std::vector<void *> devices;

    static void hook(void *ctx, void *device, const short *samples, unsigned long frames,
                     unsigned long channels) {
        // The hook is a plain function pointer, so the test's own object comes back through ctx.
        auto *self = static_cast<Blocks *>(ctx);
        EXPECT_EQ(frames, 400u);
        EXPECT_EQ(channels, 2u);
        self->blocks.emplace_back(samples, samples + frames * channels);
        self->devices.push_back(device);
    }
};

class AudioParserTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The device keeps the address of received, so a test may empty it by assignment without
        // registering the hook again.
        device->setAudioHook(Blocks::hook, &received);
    }
    Blocks received;
};

// The expected value at an index into the interleaved stream: the left sample is the frame number
// modulo 65536, the right its complement. Samples 6 and 7 are frame 3 and give 3 and -4, so
// swapped channels or a shift by one sample show up.
short counterSample(size_t sample) {
    const auto left = static_cast<uint16_t>(sample / 2);
    return static_cast<short>(sample % 2 ? static_cast<uint16_t>(~left) : left);
}

TEST_F(AudioParserTest, GathersPacketsIntoBlocksAndCarriesTheRestOver) {
    struct Case {
        const char *name;
        int countBefore;
        size_t packetBytes;
        size_t blocks;
        int countAfter;
    };
    // The counts follow from whole samples: 700 waiting plus 4001 bytes (2000 samples and an odd
    // byte) make 2700, which is three blocks of 800 and 300 left.
    const Case cases[] = {
        {"a packet of exactly one block", 0, 1600, 1, 0},
        {"300 samples complete the block, 200 remain", 500, 1000, 1, 200},
        {"one sample completes the block, the odd byte is dropped", 799, 3, 1, 0},
        {"an empty packet", 123, 0, 0, 123},
        {"a single byte is no sample", 10, 1, 0, 10},
        {"an odd packet", 0, 1001, 0, 500},
        {"longer than the buffer: two blocks, 50 samples over", 0, 3300, 2, 50},
        {"longer than the buffer from a partial block", 700, 4001, 3, 300},
    };
    for (const Case &c : cases) {
        received = {};
        // The buffer holds the first countBefore samples of a counter
        // stream; the packet carries on from there.
        device->audio_count = c.countBefore;
        for (int i = 0; i < c.countBefore; ++i)
            device->audio_buf[i] = counterSample(static_cast<size_t>(i));
        // A frame is 4 bytes, and the added one makes up for the division rounding down: 799
        // samples and 3 bytes need 1601 bytes, and 401 frames give 1604.
        std::vector<uint8_t> stream = makeCounterAudio((c.countBefore * 2 + c.packetBytes) / 4 + 1);
        // With an odd countBefore the packet begins on a right sample, so gathering has to work by
        // sample and not by frame.
        std::vector<uint8_t> packet(stream.begin() + c.countBefore * 2,
                                    stream.begin() + c.countBefore * 2 + c.packetBytes);

        ASSERT_EQ(feedAudio(packet), kIOReturnSuccess) << c.name;
        // Fatal, because the loops below index by these counts.
        ASSERT_EQ(received.blocks.size(), c.blocks) << c.name;
        EXPECT_EQ(device->audio_count, c.countAfter) << c.name;
        for (size_t b = 0; b < received.blocks.size(); ++b) {
            for (size_t s = 0; s < 800; ++s)
                ASSERT_EQ(received.blocks[b][s], counterSample(b * 800 + s))
                    << c.name << ", block " << b << " sample " << s;
            EXPECT_EQ(received.devices[b], device.get()) << c.name;
        }
        for (int s = 0; s < c.countAfter; ++s)
            ASSERT_EQ(device->audio_buf[s], counterSample(c.blocks * 800 + s))
                << c.name << ", carried sample " << s;
    }
}

TEST_F(AudioParserTest, OnlySuccessAndUnderrunArePacketsToGather) {
    struct Case {
        IOReturn status;
        bool gathered;
    };
    const Case cases[] = {
        {kIOReturnSuccess, true},    {kIOReturnUnderrun, true},  {kIOReturnInvalid, false},
        {kIOReturnIsoTooOld, false}, {kIOUSBNotSent1Err, false}, {kIOReturnNoDevice, false},
    };
    for (const Case &c : cases) {
        device->audio_count = 100;
        // Ten frames are 20 samples, hence 120 when gathered; any other status must come back
        // unchanged and leave the count at 100.
        const IOReturn result = feedAudio(makeCounterAudio(10), c.status);
        EXPECT_EQ(result, c.gathered ? kIOReturnSuccess : c.status) << std::hex << c.status;
        EXPECT_EQ(device->audio_count, c.gathered ? 120 : 100) << std::hex << c.status;
    }
}

TEST_F(AudioParserTest, ACounterStreamThroughMixedPacketsArrivesAsContiguousBlocks) {
    // Packet sizes as the pipe may deliver them, including empty ones, odd
    // ones (whole samples and one extra byte) and ones longer than a block.
    const size_t sampleCounts[] = {0, 96, 97, 1, 0, 800, 799, 2000, 3, 192, 1601, 0, 400, 4096};
    // 24000 frames stay below the counter's wrap at 65536, so no two frames look alike and a lost
    // or repeated one cannot go unnoticed.
    const size_t frames = 60 * Device::kAudioBlockFrames;
    const std::vector<uint8_t> stream = makeCounterAudio(frames);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t offset = 0, k = 0; offset < stream.size(); ++k) {
        const size_t samples = sampleCounts[k % std::size(sampleCounts)];
        const size_t bytes = std::min(samples * 2, stream.size() - offset);
        std::vector<uint8_t> packet(stream.begin() + offset, stream.begin() + offset + bytes);
        // The 14 sizes do not divide by 3, so over the rounds each size also gets the extra byte;
        // at k = 4 the packet is that byte alone.
        if (k % 3 == 1)
            packet.push_back(0xEE); // an odd trailing byte, not a sample
        packets.push_back(std::move(packet));
        // Advances by the stream's bytes only; counting the extra byte would skip a real one.
        offset += bytes;
    }
    for (const std::vector<uint8_t> &packet : packets)
        ASSERT_EQ(feedAudio(packet), kIOReturnSuccess);

    ASSERT_EQ(received.blocks.size(), 60u);
    for (size_t b = 0; b < received.blocks.size(); ++b) {
        for (size_t s = 0; s < 800; ++s)
            ASSERT_EQ(received.blocks[b][s], counterSample(b * 800 + s))
                << "block " << b << " sample " << s;
    }
    EXPECT_EQ(device->audio_count, 0);
}

// The sound of microframes that brought no packet keeps its place as
// silence (six frames for each 125 microseconds of the packets' time
// stamps), so the sound keeps real time.
TEST_F(AudioParserTest, SoundLostOnTheBusComesAsSilenceInItsPlace) {
    struct Packet {
        uint64_t microframe;
        size_t frames; // of the counter stream, carrying on
    };
    const Packet packets[] = {{500, 6}, {501, 6}, {502, 6}, {600, 400}, {601, 6}, {602, 400}};
    std::vector<short> heard;
    size_t counted = 0;
    for (const Packet &p : packets) {
        std::vector<uint8_t> bytes = makeCounterAudio(counted + p.frames);
        // The counter audio starts at frame 0 each time, so the part already sent is cut off the
        // front.
        bytes.erase(bytes.begin(), bytes.begin() + long(counted * 4));
        // A packet's time stamp is the end of its 125 microsecond slot, hence the added one.
        ASSERT_EQ(feedAudio(bytes, kIOReturnSuccess, (p.microframe + 1) * 125), kIOReturnSuccess);
        counted += p.frames;
    }
    for (const std::vector<short> &block : received.blocks)
        heard.insert(heard.end(), block.begin(), block.end());
    // The 1406 frames fill three blocks; the last 206 are still in the buffer and complete the
    // picture.
    heard.insert(heard.end(), device->audio_buf, device->audio_buf + device->audio_count);
    // 97 microframes without a packet between 502 and 600: 582 frames.
    ASSERT_EQ(heard.size(), 2 * (counted + 582));
    // n counts only frames of the stream, so after the silence the counter must go on at 18, where
    // it stopped.
    for (size_t frame = 0, n = 0; frame < heard.size() / 2; ++frame) {
        const bool silent = frame >= 18 && frame < 18 + 582;
        if (silent) {
            ASSERT_EQ(heard[2 * frame], 0) << frame;
            ASSERT_EQ(heard[2 * frame + 1], 0) << frame;
        } else {
            ASSERT_EQ(heard[2 * frame], counterSample(2 * n)) << frame;
            ++n;
        }
    }
}

TEST_F(AudioParserTest, WithoutAHookFullBlocksAreDropped) {
    device->setAudioHook(nullptr, nullptr);
    ASSERT_EQ(feedAudio(makeCounterAudio(1000)), kIOReturnSuccess);
    EXPECT_TRUE(received.blocks.empty());
    // 2000 samples are two full blocks, dropped, and 400 waiting; the next 200 frames then fill
    // exactly one block.
    EXPECT_EQ(device->audio_count, 400);

    device->setAudioHook(Blocks::hook, &received);
    ASSERT_EQ(feedAudio(makeCounterAudio(200)), kIOReturnSuccess);
    EXPECT_EQ(received.blocks.size(), 1u) << "delivery resumes with the next full block";
}

} // namespace
