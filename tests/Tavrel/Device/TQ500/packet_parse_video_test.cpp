#include "tests/Tavrel/Device/TQ500/device_fixture.h"

#include <cstring>
#include <string>

namespace {

using namespace testing_support;

constexpr size_t kRowBytes = Device::kFrameRowBytes;

std::vector<uint8_t> codeBytes(uint8_t code) {
    return {0xFF, 0x00, 0x00, code};
}

// 1,440 line bytes of their own per seed; 0xFF and 0x00 occur inside.
std::vector<uint8_t> lineBytes(uint32_t seed) {
    // The i >> 3 term keeps the pattern from repeating every 256 bytes, so a row copied from the
    // wrong offset differs. Seeds below 256 give different lines because 131 is odd. Byte 80 for
    // seed 1 is 560 + 131 + 10 = 701, stored as 189.
    std::vector<uint8_t> line(kVideoLineBytes);
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<uint8_t>(i * 7 + seed * 131 + (i >> 3));
    return line;
}

std::vector<uint8_t> codedLine(uint8_t code, uint32_t seed) {
    std::vector<uint8_t> bytes = codeBytes(code);
    const std::vector<uint8_t> line = lineBytes(seed);
    bytes.insert(bytes.end(), line.begin(), line.end());
    return bytes;
}

std::vector<uint8_t> blackFrame() {
    std::vector<uint8_t> frame(Device::kFrameBytes);
    // Tests compare this with rows that no line has reached, so it must match what the device puts
    // into a fresh fill buffer.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = (i % 2) ? 0x00 : 0x80;
    return frame;
}

// The picture as the ring publishes it.
std::vector<uint8_t> blended(const std::vector<uint8_t> &picture) {
    std::vector<uint8_t> out = picture;
    // Each row is averaged with the untouched row below it, rounding down: 10 over 13 gives 11.
    // Reading from picture keeps results from feeding into one another, and the last row, with
    // none below, stays as it is.
    for (size_t i = 0; i + kRowBytes < out.size(); ++i)
        out[i] = static_cast<uint8_t>((picture[i] + picture[i + kRowBytes]) / 2);
    return out;
}

// Stops at the first difference and describes it in where, which is left alone on a match. got
// must have at least want.size() readable bytes.
bool sameFrame(const unsigned char *got, const std::vector<uint8_t> &want, std::string *where) {
    for (size_t i = 0; i < want.size(); ++i) {
        if (got[i] != want[i]) {
            *where = "row " + std::to_string(i / kRowBytes) + " byte " +
                     std::to_string(i % kRowBytes) + ": " + std::to_string(got[i]) +
                     " instead of " + std::to_string(want[i]);
            return false;
        }
    }
    return true;
}

using VideoParserTest = DeviceTest;

TEST_F(VideoParserTest, LinesGoToTheirRowsByCodeAndFieldAndFramesCompleteOnTheFieldChange) {
    struct Step {
        uint8_t code;
        int storedRow; // -1: nothing stored
        int plineAfter;
        int framesPendingAfter;
    };
    // Bit 5 marks blanking and bit 6 the field; the low four bits have no effect. The row is pline
    // plus the field, and pline then grows by 2: the third field 1 line finds pline at 4 and goes
    // to row 5. Only the change from field 1 back to field 0 completes a frame.
    const Step steps[] = {
        {0x80, 0, 2, 0},  // field 0
        {0x80, 2, 4, 0},  //
        {0xA0, -1, 6, 0}, // blanking: not stored, still counted
        {0x90, 6, 8, 0},  // bit 4 is not examined
        {0xC0, 1, 2, 0},  // field 1 begins: pline restarts, no exchange
        {0xE0, -1, 4, 0}, //
        {0xC7, 5, 6, 0},  //
        {0x80, 0, 2, 1},  // field 0 again: the frame is complete
        {0x8F, 2, 4, 1},  //
    };
    std::vector<uint8_t> model = blackFrame();
    unsigned char *fill = device->buf_fill;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step &step = steps[i];
        ASSERT_EQ(feedVideo(codedLine(step.code, static_cast<uint32_t>(i))), kIOReturnSuccess);
        // The code that ends one picture belongs to the first line of the next, so the model must
        // be black again before this step's line is added to it.
        if (device->buf_fill != fill) {
            EXPECT_EQ(device->buf_complete, fill) << "fill and complete exchanged";
            fill = device->buf_fill;
            model = blackFrame();
        }
        if (step.storedRow >= 0) {
            const std::vector<uint8_t> line = lineBytes(static_cast<uint32_t>(i));
            memcpy(model.data() + step.storedRow * kRowBytes, line.data() + 80, kRowBytes);
        }
        std::string where;
        EXPECT_TRUE(sameFrame(fill, model, &where)) << "step " << i << ": " << where;
        EXPECT_EQ(device->pline, step.plineAfter) << "step " << i;
        EXPECT_EQ(device->frames_pending, step.framesPendingAfter) << "step " << i;
        EXPECT_EQ(device->pstate, -1) << "step " << i;
        EXPECT_EQ(device->pcode, step.code) << "step " << i;
    }
}

TEST_F(VideoParserTest, BrokenCodeSequencesStoreNothing) {
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int pstate;
        unsigned int pcode;
    };
    const Case cases[] = {
        {"code byte with bit 7 clear", {0xFF, 0x00, 0x00, 0x7F}, -1, 0},
        {"FF 00 01 breaks at the 01", {0xFF, 0x00, 0x01}, -1, 0},
        {"FF 01", {0xFF, 0x01, 0x00, 0x00, 0x80}, -1, 0},
        {"a second FF breaks the sequence", {0xFF, 0xFF, 0x00, 0x00, 0x80}, -1, 0},
        {"no FF", {0x00, 0x00, 0x80}, -1, 0},
        {"FF 00 waits for the second 00", {0x10, 0xFF, 0x00}, -3, 0},
        {"FF 00 00 waits for the code", {0xFF, 0x00, 0x00}, -4, 0},
    };
    for (const Case &c : cases) {
        device->pstate = -1;
        device->pcode = 0;
        device->pline = 0;
        ASSERT_EQ(feedVideo(c.bytes), kIOReturnSuccess) << c.name;
        EXPECT_EQ(device->pstate, c.pstate) << c.name;
        EXPECT_EQ(device->pcode, c.pcode) << c.name;
        if (c.pstate == -1) {
            // What follows without a code is not a line.
            feedVideo(std::vector<uint8_t>(kVideoLineBytes, 0x10));
            EXPECT_EQ(device->pstate, -1) << c.name;
        }
        std::string where;
        EXPECT_TRUE(sameFrame(device->buf_fill, blackFrame(), &where)) << c.name << ": " << where;
        EXPECT_EQ(device->pline, 0) << c.name;
    }
}

// A code byte with bit 7 clear (a stray FF 00 00 after a lost packet) is
// no line code: it neither completes a frame nor restarts a field, and the
// field's lines go on to their rows.
TEST_F(VideoParserTest, AStrayCodeInMidFieldChangesNothing) {
    struct Case {
        const char *meaning;
        uint8_t field; // the code of the field's lines
        uint8_t stray;
    };
    const Case cases[] = {
        {"FF 00 00 45 in the first field completes no frame", 0x80, 0x45},
        {"FF 00 00 05 in the second field restarts nothing", 0xC7, 0x05},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meaning);
        device->pstate = -1;
        device->pcode = c.field;
        device->pline = 0;
        device->frames_pending = 0;
        ASSERT_EQ(feedVideo(codedLine(c.field, 1)), kIOReturnSuccess);
        ASSERT_EQ(feedVideo(codedLine(c.field, 2)), kIOReturnSuccess);
        ASSERT_EQ(feedVideo(codeBytes(c.stray)), kIOReturnSuccess);
        EXPECT_EQ(device->pcode, c.field);
        ASSERT_EQ(feedVideo(codedLine(c.field, 3)), kIOReturnSuccess);
        EXPECT_EQ(device->frames_pending, 0);
        EXPECT_EQ(device->pline, 6);
        const size_t row = 4 + ((c.field & 0x40) ? 1 : 0);
        EXPECT_EQ(memcmp(device->buf_fill + row * kRowBytes, lineBytes(3).data() + 80, kRowBytes),
                  0);
    }
}

TEST_F(VideoParserTest, AFieldOfMoreThan240LinesLeavesRow480AndBeyondAlone) {
    std::vector<uint8_t> stream;
    for (uint32_t i = 0; i < 245; ++i) {
        const std::vector<uint8_t> line = codedLine(kCodeField0, i);
        stream.insert(stream.end(), line.begin(), line.end());
    }
    PacketList list = cutIntoPackets(stream, randomPacketSizes(stream.size(), 1, 3072, 5), 3072);
    ASSERT_EQ(feedList(packet_parse_video, list), kIOReturnSuccess);
    EXPECT_EQ(device->pline, 490);
    ASSERT_EQ(bufferIndex(device->buf_fill), 2u);
    const unsigned char *next = device->buf_fill + Device::kFrameBytes;
    std::string where;
    EXPECT_TRUE(sameFrame(next, blackFrame(), &where))
        << "the buffer after the fill buffer: " << where;
    const std::vector<uint8_t> black = blackFrame();
    for (size_t r = 0; r < Device::kFrameHeight; ++r) {
        const std::vector<uint8_t> line = lineBytes(static_cast<uint32_t>(r / 2));
        const uint8_t *want = (r % 2) ? black.data() : line.data() + 80;
        EXPECT_EQ(memcmp(row(device->buf_fill, r), want, kRowBytes), 0) << "row " << r;
    }
}

TEST_F(VideoParserTest, LineCountStopsGrowingFarPastTheFrame) {
    // A stream whose field bit never changes must not overflow the count
    // (a negative row would pass the row check).
    const int limit = 1 << 30;
    // With field 0 already in pcode the coming code is no field change, which would restart pline.
    // The first line brings the count to the limit and the next two must leave it there.
    device->pcode = kCodeField0;
    device->pline = limit - 2;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(feedVideo(codedLine(kCodeField0, 1)), kIOReturnSuccess);
        EXPECT_EQ(device->pline, limit);
    }
    std::string where;
    EXPECT_TRUE(sameFrame(device->buf_fill, blackFrame(), &where)) << where;
}

TEST_F(VideoParserTest, OnlySuccessAndUnderrunArePacketsToParse) {
    struct Case {
        IOReturn status;
        bool parsed;
    };
    const Case cases[] = {
        {kIOReturnSuccess, true},    {kIOReturnUnderrun, true},  {kIOReturnInvalid, false},
        {kIOReturnIsoTooOld, false}, {kIOUSBNotSent2Err, false}, {kIOReturnNoDevice, false},
    };
    // A code and the first 96 bytes of its line: 100 valid bytes.
    std::vector<uint8_t> bytes = codedLine(kCodeField0, 1);
    bytes.resize(100);
    for (const Case &c : cases) {
        // Without this reset a parsed packet would leave 96 behind, and the next 100 bytes would
        // be taken as more of the same line.
        device->pstate = -1;
        const IOReturn result = feedVideo(bytes, c.status);
        EXPECT_EQ(result, c.parsed ? kIOReturnSuccess : c.status) << std::hex << c.status;
        EXPECT_EQ(device->pstate, c.parsed ? 96 : -1) << std::hex << c.status;
    }
}

TEST_F(VideoParserTest, ACodeAndALineMaySpanPacketsAtAnyByte) {
    // The same code and line, cut once at every possible place, and once
    // into single bytes.
    const std::vector<uint8_t> bytes = codedLine(kCodeField0, 3);
    const std::vector<uint8_t> line = lineBytes(3);
    std::vector<std::vector<size_t>> cuts;
    for (size_t at = 1; at < bytes.size(); ++at)
        cuts.push_back({at, bytes.size() - at});
    cuts.push_back(std::vector<size_t>(bytes.size(), 1));
    for (const std::vector<size_t> &sizes : cuts) {
        device->pstate = -1;
        device->pline = 0;
        // The same line goes to row 0 for each cut, so the row is wiped first; otherwise the bytes
        // of the previous cut could satisfy the comparison.
        memset(device->buf_fill, 0, kRowBytes);
        ASSERT_EQ(feedList(packet_parse_video, cutIntoPackets(bytes, sizes, bytes.size())),
                  kIOReturnSuccess);
        ASSERT_EQ(memcmp(device->buf_fill, line.data() + 80, kRowBytes), 0)
            << "cut after byte " << sizes[0];
        ASSERT_EQ(device->pline, 2) << "cut after byte " << sizes[0];
        ASSERT_EQ(device->pstate, -1) << "cut after byte " << sizes[0];
    }
}

TEST_F(VideoParserTest, AGeneratedStreamComesOutOfTheRingAsItsPictures) {
    struct Case {
        const char *name;
        VideoStreamShape shape;
        uint32_t seed;
    };
    const Case cases[] = {
        {"active lines only", {0, 0}, 1},
        {"22 blanking lines a field", {22, 0}, 2},
        {"blanking lines and filler between lines", {20, 37}, 3},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> pictures[] = {makeTestPicture(c.seed * 10),
                                                 makeTestPicture(c.seed * 10 + 1),
                                                 makeTestPicture(c.seed * 10 + 2)};
        std::vector<uint8_t> stream;
        for (const std::vector<uint8_t> &picture : pictures)
            appendVideoFrame(stream, picture.data(), c.shape);
        // A picture is complete only when the next field 0 code arrives, so the third one needs
        // this code after it. No line has to follow: the exchange happens at the code.
        const std::vector<uint8_t> next = codeBytes(kCodeField0);
        stream.insert(stream.end(), next.begin(), next.end());
        const PacketList list =
            cutIntoPackets(stream, randomPacketSizes(stream.size(), 0, 3072, c.seed), 3072);

        // As the reader does after a resynchronisation.
        device->pstate = -1;
        device->pcode = 0;
        device->pline = 0;
        size_t published = 0;
        // Packets go in one at a time so that a picture is fetched as soon as it is pending. At
        // 3,072 bytes at most, a packet is far shorter than a picture and cannot complete two.
        for (size_t j = 0; j < list.size(); ++j) {
            ASSERT_EQ(packet_parse_video(device.get(), list.frame(j), list.data(j)),
                      kIOReturnSuccess);
            if (device->frames_pending == 0)
                continue;
            ASSERT_LT(published, std::size(pictures)) << c.name;
            device->getFrame(nullptr);
            std::string where;
            EXPECT_TRUE(sameFrame(device->buf_display, blended(pictures[published]), &where))
                << c.name << ", frame " << published << ": " << where;
            ++published;
        }
        EXPECT_EQ(published, std::size(pictures)) << c.name;
    }
}

} // namespace

namespace {

// The completed pictures as the picture hook gets them: each copied out,
// at a row stride of the hook's own, and where it began on the sound.
class PictureHookTest : public VideoParserTest {
protected:
    void SetUp() override {
        VideoParserTest::SetUp();
        device->setPictureHook(hook, this);
    }
    static void hook(void *ctx, void *device, const RKPicture &picture) {
        auto *self = static_cast<PictureHookTest *>(ctx);
        EXPECT_EQ(device, self->device.get());
        std::vector<uint8_t> copy(kStride * Device::kFrameHeight, 0xEE);
        picture.copyTo(copy.data(), kStride);
        self->pictures.push_back(std::move(copy));
        self->positions.push_back(picture.capturePosition());
    }
    // The time stamp of a packet of bus microframe m: the end of its slot.
    static uint64_t endOf(uint64_t m) { return (m + 1) * Device::kMicroframeMicroseconds; }
    // One audio packet of `frames` frames in bus microframe `microframe`.
    void soundAt(uint64_t microframe, size_t frames) {
        ASSERT_EQ(
            feedAudio(std::vector<uint8_t>(frames * 4, 0), kIOReturnSuccess, endOf(microframe)),
            kIOReturnSuccess);
    }
    // A whole frame of `picture` whose first code comes in microframe
    // `microframe`, followed by the next frame's first code.
    void frameAt(uint64_t microframe, const std::vector<uint8_t> &picture) {
        std::vector<uint8_t> stream;
        appendVideoFrame(stream, picture.data());
        ASSERT_EQ(feedVideo(std::vector<uint8_t>(stream.begin(), stream.begin() + 4),
                            kIOReturnSuccess, endOf(microframe)),
                  kIOReturnSuccess);
        const std::vector<uint8_t> rest(stream.begin() + 4, stream.end());
        ASSERT_EQ(feedList(packet_parse_video,
                           cutIntoPackets(rest, randomPacketSizes(rest.size(), 1, 3072, 7), 3072)),
                  kIOReturnSuccess);
    }

    static constexpr size_t kStride = kRowBytes + 64;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<uint64_t> positions;
};

TEST_F(PictureHookTest, EveryPictureOnceAsShownWithWhereItBeganOnTheSound) {
    const std::vector<uint8_t> a = makeTestPicture(1), b = makeTestPicture(2);
    // 100 frames gathered by the end of microframe 10: the sound at the
    // start of microframe m is 100 + 6 (m - 11).
    soundAt(10, 100);
    frameAt(20, a); // its start is not seen: the parser starts at its first code
    frameAt(287, b);
    frameAt(554, a); // the video reader runs ahead of the audio reader
    // The next sound comes in microframe 1000: what the bus lost before it
    // is kept as silence, so the sound keeps its place on the bus.
    soundAt(1000, 6);
    frameAt(1021, b);
    ASSERT_EQ(feedVideo(codeBytes(kCodeField0), kIOReturnSuccess, endOf(1288)),
              kIOReturnSuccess); // completes the last
    const std::vector<uint64_t> expected = {RKPicture::kUnknownPosition, 100 + 6 * (287 - 11),
                                            100 + 6 * (554 - 11), 100 + 6 * (1021 - 11)};
    EXPECT_EQ(positions, expected);
    ASSERT_EQ(pictures.size(), 4u);
    const std::vector<uint8_t> shown = blended(b);
    for (size_t r = 0; r < Device::kFrameHeight; ++r) {
        ASSERT_EQ(memcmp(pictures[1].data() + r * kStride, shown.data() + r * kRowBytes, kRowBytes),
                  0)
            << "row " << r;
        ASSERT_EQ(pictures[1][r * kStride + kRowBytes], 0xEE) << "past row " << r;
    }
    // The ring publishes the newest the same way.
    device->getFrame(nullptr);
    std::string where;
    EXPECT_TRUE(sameFrame(device->buf_display, shown, &where)) << where;
}

} // namespace