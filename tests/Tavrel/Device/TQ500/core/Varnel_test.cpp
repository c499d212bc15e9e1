/*
 * Pins down, write by write, what the decoder sends to a simulated main chip and analog front end.
 * Tests bring a decoder into a known state, make a call and compare the recorded writes with a
 * list given by hand or built step by step in an ExpectedWrites. Picture settings pass through
 * map() and stay stored in the decoder, which is where unmute and power-up take them from. The
 * standard selects the mode, and the mode in turn decides the line count and the routing values,
 * so the standard is fixed first.
 */
#include "Tavrel/Device/TQ500/core/Varnel.h"

#include "Tavrel/Device/TQ500/Device.h"
#include "tests/Tavrel/Device/TQ500/core/varnel_fixture.h"

#include <algorithm>
#include <chrono>

namespace {

using namespace varnel_testing;

constexpr Write W(uint16_t reg, uint32_t value, uint16_t length = 4) {
    return Write{reg, value, length};
}

// The distance from the low end is scaled and rounded before the low output is added: 5000 of
// 10000 over -128 to 127 gives 127.5, rounded to 128, and -128 + 128 is 0. Rounding the finished
// sum of -0.5 away from zero would give -1 instead.
TEST(VarnelMap, RoundsHalfUpAndRefusesValuesOutsideItsRange) {
    struct Case {
        int low, high, value, outLow, outHigh;
        bool mapped;
        int out;
    } cases[] = {
        {0, 10000, 5000, -128, 127, true, 0}, // 127.5 goes up to 128
        {0, 10000, 0, -128, 127, true, -128}, {0, 10000, 10000, -128, 127, true, 127},
        {0, 10000, 5000, 0, 255, true, 128},  {0, 10000, 2000, 0, 255, true, 51},
        {0, 10000, 1960, 0, 255, true, 50}, // 49.98
        {0, 100, 12, 0, 4, true, 0},        // 0.48
        {0, 100, 13, 0, 4, true, 1},        // 0.52
        {0, 100, 50, 0, 4, true, 2},          {0, 100, 100, 0, 4, true, 4},
        {0, 10000, 10001, 0, 255, false, -7}, {0, 10000, -1, 0, 255, false, -7},
        {5, 5, 5, 0, 255, false, -7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " of " << c.low << "-" << c.high);
        // No accepted row expects -7, so finding it afterwards shows that a refused value left the
        // output alone. The range 5 to 5 is refused too, as its width of 0 would be the divisor.
        int out = -7;
        EXPECT_EQ(Varnel::map(c.low, c.high, c.value, c.outLow, c.outHigh, &out), c.mapped);
        EXPECT_EQ(out, c.out);
    }
}

class VarnelPictureTest : public VarnelTest {
protected:
    std::unique_ptr<Varnel> decoder = makeDecoder();
};

// Contrast 2000 maps to 51, so 0x33. Brightness and hue are signed, so 0 maps to -128 and goes out
// as 0x80. Saturation puts the same byte into 0x420 and 0x421. A value outside the range returns
// false and writes nothing.
TEST_F(VarnelPictureTest, ControlsWriteTheirMappedRegisterValues) {
    enum Control { kBrightness, kContrast, kHue, kSaturation, kSharpness };
    struct Case {
        Control control;
        int value;
        bool accepted;
        std::vector<Write> writes;
    } cases[] = {
        {kBrightness, 5000, true, {W(0x414, 0x00, 1)}},
        {kBrightness, 0, true, {W(0x414, 0x80, 1)}},
        {kBrightness, 10000, true, {W(0x414, 0x7F, 1)}},
        {kBrightness, 10001, false, {}},
        {kBrightness, -1, false, {}},
        {kContrast, 5000, true, {W(0x415, 0x80, 1)}},
        {kContrast, 10000, true, {W(0x415, 0xFF, 1)}},
        {kContrast, 2000, true, {W(0x415, 0x33, 1)}},
        {kHue, 5000, true, {W(0x422, 0x00, 1)}},
        {kHue, 0, true, {W(0x422, 0x80, 1)}},
        {kHue, 10001, false, {}},
        {kSaturation, 5000, true, {W(0x420, 0x80, 1), W(0x421, 0x80, 1)}},
        {kSaturation, 0, true, {W(0x420, 0x00, 1), W(0x421, 0x00, 1)}},
        {kSaturation, 20000, false, {}},
        // Sharpness: bits 0-2 of byte 0x416 (seeded 0xAD) take the step of
        // the index 0-4 over 0-100: 0, 4, 5, 6, 7.
        {kSharpness, 50, true, {W(0x416, 0xAD, 1)}},
        {kSharpness, 0, true, {W(0x416, 0xA8, 1)}},
        {kSharpness, 12, true, {W(0x416, 0xA8, 1)}},
        {kSharpness, 13, true, {W(0x416, 0xAC, 1)}},
        {kSharpness, 38, true, {W(0x416, 0xAD, 1)}},
        {kSharpness, 75, true, {W(0x416, 0xAE, 1)}},
        {kSharpness, 100, true, {W(0x416, 0xAF, 1)}},
        {kSharpness, 101, false, {}},
        {kSharpness, 10000, false, {}},
        {kSharpness, -1, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.control << " " << c.value);
        // The controls first get values that no row uses, so a refused value can be seen to leave
        // the old one stored. Sharpness gets 77 because its range ends at 100 and 1234 would be
        // refused.
        decoder->setBrightness(1234);
        decoder->setContrast(1234);
        decoder->setHue(1234);
        decoder->setSaturation(1234);
        decoder->setSharpness(77);
        // The low three bits of 0xAB hold 3, which is none of the sharpness steps; the upper five,
        // 0xA8, must survive the write.
        chips->setRegister(kMain, 0x416, 0xAB, 1);
        clearRecords();
        bool accepted = false;
        int stored = 0;
        switch (c.control) {
        case kBrightness:
            accepted = decoder->setBrightness(c.value);
            stored = decoder->brightness();
            break;
        case kContrast:
            accepted = decoder->setContrast(c.value);
            stored = decoder->contrast();
            break;
        case kHue:
            accepted = decoder->setHue(c.value);
            stored = decoder->hue();
            break;
        case kSaturation:
            accepted = decoder->setSaturation(c.value);
            stored = decoder->saturation();
            break;
        case kSharpness:
            accepted = decoder->setSharpness(c.value);
            stored = decoder->sharpness();
            break;
        }
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(stored, c.accepted ? c.value : c.control == kSharpness ? 77 : 1234);
        EXPECT_EQ(mainWrites(), c.writes);
    }
}

// Contrast set while muted is accepted, stored and turned into its byte, 2000 into 0x33, but not
// written. Unmuting then writes the stored bytes in a fixed order: brightness, both saturation
// bytes, contrast. Hue is missing from that list because mute does not hold it back.
TEST_F(VarnelPictureTest, MutedSettingsAreKeptForUnmute) {
    decoder->setBrightness(0);     // 0x80
    decoder->setSaturation(10000); // 0xFF
    decoder->videoMute();
    clearRecords();
    EXPECT_TRUE(decoder->setContrast(2000));
    EXPECT_TRUE(decoder->setHue(10000)); // hue is written even while muted
    EXPECT_EQ(mainWrites(), (std::vector<Write>{W(0x422, 0x7F, 1)}));
    EXPECT_EQ(decoder->contrast(), 2000);
    EXPECT_EQ(decoder->contrastByte(), 0x33);

    clearRecords();
    decoder->videoUnmute();
    EXPECT_FALSE(decoder->muted());
    EXPECT_EQ(mainWrites(), (std::vector<Write>{W(0x414, 0x80, 1), W(0x420, 0xFF, 1),
                                                W(0x421, 0xFF, 1), W(0x415, 0x33, 1)}));
}

// Mute and grey overwrite the same four registers but leave the stored bytes alone, so switching
// either off can write those back. Grey differs in its brightness byte, 0x5A instead of 0, and
// does not count as muted.
TEST_F(VarnelPictureTest, MuteAndGreyWriteTheirPictureBytes) {
    decoder->setBrightness(10000);
    decoder->setSaturation(10000);
    decoder->setContrast(10000);
    clearRecords();
    decoder->videoMute();
    EXPECT_TRUE(decoder->muted());
    EXPECT_EQ(mainWrites(),
              (std::vector<Write>{W(0x414, 0, 1), W(0x420, 0, 1), W(0x421, 0, 1), W(0x415, 0, 1)}));
    clearRecords();
    // The second call matters as much as the first: switching grey off writes the stored bytes,
    // which would bring the picture back in the middle of a mute.
    decoder->videoSetGrey(true); // nothing while muted
    decoder->videoSetGrey(false);
    EXPECT_TRUE(mainWrites().empty());

    decoder->videoUnmute();
    clearRecords();
    decoder->videoSetGrey(true);
    EXPECT_FALSE(decoder->muted());
    EXPECT_EQ(mainWrites(), (std::vector<Write>{W(0x414, 0x5A, 1), W(0x420, 0, 1), W(0x421, 0, 1),
                                                W(0x415, 0, 1)}));
    clearRecords();
    decoder->videoSetGrey(false);
    EXPECT_EQ(mainWrites(), (std::vector<Write>{W(0x414, 0x7F, 1), W(0x420, 0xFF, 1),
                                                W(0x421, 0xFF, 1), W(0x415, 0xFF, 1)}));
}

// The horizontal factor is ((720 - width) << 20) / width cut to 24 bits, the vertical one 0x10000
// - ((lines - height) << 9) / height cut to 13 bits. A width of 640 gives (80 << 20) / 640 =
// 0x20000, and a full size gives 0. At width 1 the quotient 0x2CF00000 overflows its field and
// leaves 0xF00000. Sizes above 720 or the mode's line count are lowered to that limit, stored so,
// and still accepted.
TEST_F(VarnelTest, ScalingByModeAndOutputSize) {
    struct Case {
        unsigned int standard; // 0x1: mode 1 (480 lines), 0x20: mode 0 (576 lines)
        unsigned int width, height;
        uint32_t horizontal, vertical;
        unsigned int storedWidth, storedHeight;
    } cases[] = {
        {0x1, 720, 480, 0, 0, 720, 480},
        {0x20, 720, 480, 0, 0x1F9A, 720, 480},
        {0x1, 640, 480, 0x20000, 0, 640, 480},
        {0x1, 800, 600, 0, 0, 720, 480},
        {0x1, 721, 481, 0, 0, 720, 480},
        {0x20, 720, 577, 0, 0, 720, 576},
        {0x20, 800, 600, 0, 0, 720, 576},
        // ((720 - 360) << 20) / 360 and 0x10000 - ((480 - 240) << 9) / 240.
        {0x1, 360, 240, 0x100000, 0xFE00 & 0x1FFF, 360, 240},
        {0x1, 1, 1, (719u << 20) & 0xFFFFFF, (0x10000u - (479u << 9)) & 0x1FFF, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.standard << ": " << c.width << "x" << c.height);
        // A new decoder per row, because its standard sets the line count. The comparison below
        // relies on makeDecoder() handing it over with an empty write record.
        auto decoder = makeDecoder(c.standard);
        EXPECT_TRUE(decoder->setResolution(c.width, c.height));
        EXPECT_EQ(mainWrites(), (std::vector<Write>{W(0x418, c.horizontal), W(0x41C, c.vertical)}));
        unsigned int width = 0, height = 0;
        decoder->getResolution(&width, &height);
        EXPECT_EQ(width, c.storedWidth);
        EXPECT_EQ(height, c.storedHeight);
    }
}

// Width and height are divisors in the scaling, so a zero in either has to be caught before the
// formula. The refused call keeps the stored 640 x 480, and the empty transcript shows that it
// does not reach the chip.
TEST_F(VarnelTest, AZeroOutputSizeIsRefused) {
    auto decoder = makeDecoder();
    decoder->setResolution(640, 480);
    clearRecords();
    for (auto [width, height] : {std::pair{0u, 480u}, {720u, 0u}, {0u, 0u}}) {
        EXPECT_FALSE(decoder->setResolution(width, height));
        unsigned int w = 0, h = 0;
        decoder->getResolution(&w, &h);
        EXPECT_EQ(w, 640u);
        EXPECT_EQ(h, 480u);
    }
    EXPECT_TRUE(chips->transcript().empty());
}

// Bits 20 and 21 of 0x40C must both be set before the format code in bits 8 to 11 counts;
// otherwise the answer is 0. Codes 4 and 0xC leave the standard open, and the sound system settles
// it. With code 4, sound 7 and 11 give 0x100, sound 4, 5, 6 and 10 give 0x20, and the other rows
// 0x10. With code 0xC, 4 and 10 give 0x2000, 8 and 12 give 0x40000, and the other rows 0x1000.
TEST_F(VarnelTest, DetectedStandardFromTheStatusCodeAndTheSoundSystem) {
    auto decoder = makeDecoder();
    constexpr uint32_t kLocked = 0x300000; // bits 20 and 21
    struct Case {
        uint32_t status; // 0x40C
        uint32_t sound;  // bits 8-15 of 0x804
        unsigned int expected;
    } cases[] = {
        {0x200000 | 0x100, 0, 0}, // present without lock
        {0x100000 | 0x100, 0, 0}, // lock bit without present
        {kLocked | 0x100, 0, 0x1},      {kLocked | 0x200, 0, 0x2},
        {kLocked | 0x300, 0, 0x4},      {kLocked | 0x500, 0, 0x200},
        {kLocked | 0x600, 0, 0x400},    {kLocked | 0x700, 0, 0x400},
        {kLocked | 0x800, 0, 0x800},    {kLocked | 0x900, 0, 0},
        {kLocked | 0x000, 0, 0},        {kLocked | 0xA00, 0, 0},
        {kLocked | 0xF00, 0, 0},        {kLocked | 0x400, 3, 0x10},
        {kLocked | 0x400, 9, 0x10},     {kLocked | 0x400, 4, 0x20},
        {kLocked | 0x400, 5, 0x20},     {kLocked | 0x400, 6, 0x20},
        {kLocked | 0x400, 10, 0x20},    {kLocked | 0x400, 7, 0x100},
        {kLocked | 0x400, 11, 0x100},   {kLocked | 0x400, 8, 0x10},
        {kLocked | 0x400, 12, 0x10},    {kLocked | 0x400, 0xFF, 0x10},
        {kLocked | 0x400, 0, 0x10},     {kLocked | 0xC00, 3, 0x1000},
        {kLocked | 0xC00, 9, 0x1000},   {kLocked | 0xC00, 4, 0x2000},
        {kLocked | 0xC00, 10, 0x2000},  {kLocked | 0xC00, 7, 0x1000},
        {kLocked | 0xC00, 11, 0x1000},  {kLocked | 0xC00, 8, 0x40000},
        {kLocked | 0xC00, 12, 0x40000}, {kLocked | 0xC00, 14, 0x1000},
        {0xFFFFF4FF, 7, 0x100}, // other bits do not matter
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.status << " sound " << c.sound);
        chips->setStatus(kMain, 0x40C, c.status);
        // The sound value sits between filler bits that must be masked off: sound 7 makes
        // 0x12340756.
        chips->setStatus(kMain, 0x804, 0x12340056 | (c.sound << 8));
        EXPECT_EQ(decoder->getDetectedVideoStandard(), c.expected);
    }
}

// Bit 21 alone means presence, while lock needs bits 20 and 21 together, so 0x100000 counts as
// neither. 0xFFCFFFFF sets the other 30 bits, which must not matter.
TEST_F(VarnelTest, PresenceAndLockFromTheStatusRegister) {
    auto decoder = makeDecoder();
    struct Case {
        uint32_t status;
        bool present, locked;
    } cases[] = {{0, false, false},
                 {0x200000, true, false},
                 {0x100000, false, false},
                 {0x300000, true, true},
                 {0xFFCFFFFF, false, false}};
    for (const Case &c : cases) {
        chips->setStatus(kMain, 0x40C, c.status);
        EXPECT_EQ(decoder->IsVideoPresent(), c.present) << std::hex << c.status;
        EXPECT_EQ(decoder->GetVideoLock(), c.locked) << std::hex << c.status;
    }
    // A failed read reports neither.
    chips->setStatus(kMain, 0x40C, 0x300000);
    // The status still reads as locked, so the false answers can come only from the failed read.
    // kEvery keeps the fault in place for the three calls that follow.
    chips->injectFault(Fault{.address = kMain, .reg = 0x40C, .count = Fault::kEvery});
    EXPECT_FALSE(decoder->IsVideoPresent());
    EXPECT_FALSE(decoder->GetVideoLock());
    EXPECT_EQ(decoder->getDetectedVideoStandard(), 0u);
}

// The last rows show what wins when a value holds several bits. 0x401 is NTSC and 0x1400 is SECAM
// although both contain 0x400, and 0x100400 selects neither PAL-N mode, so those two need exactly
// their own bit. What remains, 0 included, is PAL. The value itself is stored unchanged.
TEST_F(VarnelTest, VideoStandardSelectsTheDecoderMode) {
    auto decoder = makeDecoder();
    struct Case {
        unsigned int standard;
        STANDARD_MODE mode;
    } cases[] = {
        {0x200, STANDARD_MODE_NTSC}, // PAL-M as NTSC, unlike standard_mode
        {0x400, STANDARD_MODE_PAL_N},   {0x4, STANDARD_MODE_PAL},
        {0x1, STANDARD_MODE_NTSC},      {0x2, STANDARD_MODE_NTSC},
        {0x10, STANDARD_MODE_PAL},      {0x20, STANDARD_MODE_PAL},
        {0x100, STANDARD_MODE_PAL},     {0x800, STANDARD_MODE_PAL},
        {0x1000, STANDARD_MODE_SECAM},  {0x40000, STANDARD_MODE_SECAM},
        {0x80000, STANDARD_MODE_SECAM}, {0x100000, STANDARD_MODE_PAL_NC},
        {0x401, STANDARD_MODE_NTSC},    {0x1400, STANDARD_MODE_SECAM},
        {0x100400, STANDARD_MODE_PAL},  {0, STANDARD_MODE_PAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.standard);
        decoder->setVideoStandard(c.standard);
        EXPECT_EQ(decoder->standard(), c.standard);
        EXPECT_EQ(decoder->mode(), c.mode);
    }
}

// A new standard runs the mode's sequence, then sets the demodulator, then routes the current
// input again. Without that last step the demodulator would stay on PAL-B although S-Video needs
// its baseband standard.
TEST_F(VarnelTest, VideoStandardProgramsTheDemodulatorAndRoutesTheInputAgain) {
    auto decoder = makeDecoder();
    decoder->setVideoInput(Varnel::kInputSVideo, Varnel::kMuxSVideo);
    seedRegisters();
    ExpectedWrites expected = expect();
    expected.standardMode(0, 0x10, 0, 0, 0x80, 0x80);
    // DirectIF::setStandard (PAL-B) comes next; the routing again after it.
    clearRecords();
    decoder->setVideoStandard(KS_AnalogVideo_PAL_B);
    const std::vector<Write> done = mainWrites();
    // The length is checked first because std::equal with three iterators reads as many elements
    // of done as expected has. Being longer also shows that further writes followed the mode's
    // sequence.
    ASSERT_GT(done.size(), expected.writes().size());
    EXPECT_TRUE(std::equal(expected.writes().begin(), expected.writes().end(), done.begin()));
    EXPECT_EQ(dif.getStandard(), DirectIF::kBasebandStandard); // S-Video routed again
    // Without a demodulator: the mode's sequence only.
    auto alone = makeDecoder(KS_AnalogVideo_PAL_D, false);
    seedRegisters();
    // With no demodulator nothing follows the mode's sequence, so the whole list is compared and
    // not just its beginning. This decoder is still on composite, input 2.
    ExpectedWrites onlyMode = expect(false);
    onlyMode.standardMode(2, 0x1000, 2, 0, 0x80, 0x80);
    clearRecords();
    alone->setVideoStandard(KS_AnalogVideo_SECAM_B);
    EXPECT_EQ(mainWrites(), onlyMode.writes());
}

// The input number picks the route: 0 is S-Video, 2, 6 and 7 are baseband, and the remaining rows,
// with 1, 3 and 12, take the IF route. The mode goes into the expected writes too, so some inputs
// appear in several standards.
TEST_F(VarnelTest, EachInputHasItsRouting) {
    struct Case {
        const char *name;
        unsigned int standard; // the decoder's, giving the mode
        int mode;
        unsigned int input, mux;
        bool demodulator, device;
    } cases[] = {
        {"S-Video", 0x20, 0, 0, 0x101, true, false},
        {"S-Video in NTSC", 0x1, 1, 0, 0x101, true, false},
        {"composite", 0x20, 0, 2, 2, true, false},
        {"composite in SECAM", 0x1000, 2, 2, 2, true, false},
        {"composite in PAL-N", 0x400, 4, 2, 2, true, false},
        {"second composite", 0x20, 0, 6, 2, true, false},
        {"further baseband", 0x20, 0, 7, 2, true, false},
        {"IF", 0x4, 0, 12, 2, true, false},
        {"IF with a device", 0x4, 0, 1, 2, true, true},
        {"S-Video without demodulator", 0x20, 0, 0, 0x101, false, false},
        {"composite without demodulator", 0x1, 1, 2, 2, false, false},
        {"further baseband without demodulator", 0x20, 0, 7, 2, false, false},
        {"IF without demodulator", 0x20, 0, 3, 2, false, false},
    };
    // Only kept by the decoder, never used.
    std::unique_ptr<Device, void (*)(Device *)> device(new Device, [](Device *d) { d->_free(); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The device is declared outside the loop, so it outlives the decoders that hold its
        // pointer.
        auto decoder = makeDecoder(c.standard, c.demodulator, c.device ? device.get() : nullptr);
        ASSERT_EQ(decoder->mode(), c.mode);
        seedRegisters();
        ExpectedWrites expected = expect(c.demodulator, c.device);
        expected.route(c.input, c.mode);
        const auto before = clock.now();

        decoder->setVideoInput(c.input, c.mux);

        EXPECT_EQ(mainWrites(), expected.writes());
        EXPECT_EQ(decoder->input(), c.input);
        EXPECT_EQ(decoder->mux(), c.mux);
        // The overrides wait 75 ms, the IF route with a demodulator 15 ms more.
        const bool ifRoute = c.input != 0 && c.input != 2 && c.input != 6 && c.input != 7;
        EXPECT_GE(clock.now() - before,
                  std::chrono::milliseconds(ifRoute && c.demodulator ? 90 : 75));
        if (c.demodulator) {
            // A baseband route puts the demodulator on its baseband standard, and the IF route
            // gives it the decoder's own, 0x4 in these rows. Rows without a demodulator do not
            // hand dif to the decoder, so its value would say nothing there.
            EXPECT_EQ(dif.getStandard(), ifRoute ? c.standard : DirectIF::kBasebandStandard);
        }
        // The front end's channels: S-Video on inputs 1 of channels 1 and 2,
        // composite on input 2 of channel 1.
        EXPECT_EQ(chips->registerValue(kFront, 0x28, 1), c.mux == 0x101 ? 0x00u : 0x10u);
        if (c.mux == 0x101) {
            EXPECT_EQ(chips->registerValue(kFront, 0x48, 1), 0x00u);
            EXPECT_EQ(kestrin.afeMode(), AFE_MODE_BASEBAND);
        }
    }
}

// A changed input first restarts the front end's control block and then switches the mux; a
// repeated input goes straight to the mux. The restart depends on channel 1's settings, so
// registers are prepared before the call, and it has to read them before the mux change overwrites
// 0x28.
TEST_F(VarnelTest, TheFrontEndRestartsOnlyWhenTheInputChanges) {
    auto decoder = makeDecoder(); // on composite
    chips->setRegister(kFront, 0x28, 0x04, 1);
    chips->setRegister(kFront, 0x29, 0x01, 1);
    decoder->setVideoInput(Varnel::kInputSVideo, Varnel::kMuxSVideo);
    // adjustRefCount (0) reads channel 1's settings (code 9: configuration
    // 0x225) and starts the control block with it, before the mux change.
    EXPECT_EQ(kestrin.refMode(), 0u);
    EXPECT_EQ(kestrin.superBlockConfig(), 0x225u);
    std::vector<Write> front = frontEndWrites();
    ASSERT_FALSE(front.empty());
    // 0x25 is the low byte of the configuration 0x225. Its place at the front shows that the
    // restart comes before the mux change.
    EXPECT_EQ(front.front(), W(0x01, 0x25, 1));
    const auto mux = std::find(front.begin(), front.end(), W(0x28, 0x00, 1));
    EXPECT_NE(mux, front.end());

    clearRecords();
    decoder->setVideoInput(Varnel::kInputSVideo, Varnel::kMuxSVideo);
    front = frontEndWrites();
    ASSERT_FALSE(front.empty());
    EXPECT_EQ(front.front(), W(0x28, 0x00, 1)); // the mux change first, no restart
    EXPECT_EQ(std::count(front.begin(), front.end(), W(0x01, 0x25, 1)), 0);

    clearRecords();
    decoder->setVideoInput(Varnel::kInputComposite, Varnel::kMuxComposite);
    // The reference mode is 2 for composite and 0 for S-Video. Going back to composite is a change
    // again, so the mux write must end the list and not open it.
    EXPECT_EQ(kestrin.refMode(), 2u);
    front = frontEndWrites();
    ASSERT_FALSE(front.empty());
    EXPECT_NE(front.front(), W(0x28, 0x10, 1));
    EXPECT_EQ(front.back(), W(0x28, 0x10, 1));
}

TEST_F(VarnelTest, ConstructionProgramsStandardPictureSizeAndComposite) {
    // Without a demodulator the sequence is the decoder's own: the PAL-D
    // mode on the IF input it starts on, the picture defaults, 720 x 480,
    // composite, the fixed settings.
    ExpectedWrites expected = expect(false);
    // The picture bytes are zero here because the defaults are set only after this first sequence.
    expected.standardMode(0, 0x20, 12, 0, 0, 0);
    expected.byte(0x414, 0x00).byte(0x415, 0x80).byteField(0x416, 0, 2, 5);
    expected.byte(0x420, 0x80).byte(0x421, 0x80).byte(0x422, 0x00);
    // The size has to follow the mode, which supplies the 576 lines scaled to 480; with 480 lines
    // the second value would be 0.
    expected.set(0x418, 0).set(0x41C, 0x1F9A);
    expected.route(2, 0).fixedSettings();

    // Built directly and not through makeDecoder(), so that the constructor's own writes are still
    // in the record.
    Varnel decoder(nullptr, KS_AnalogVideo_PAL_D, &regs, nullptr, &kestrin);

    EXPECT_EQ(mainWrites(), expected.writes());
    EXPECT_EQ(decoder.standard(), 0x20u);
    EXPECT_EQ(decoder.mode(), STANDARD_MODE_PAL);
    EXPECT_EQ(decoder.input(), 2u);
    EXPECT_EQ(decoder.mux(), 2u);
    unsigned int width = 0, height = 0;
    decoder.getResolution(&width, &height);
    EXPECT_EQ(width, 720u);
    EXPECT_EQ(height, 480u);
    EXPECT_EQ(decoder.brightness(), 5000);
    EXPECT_EQ(decoder.contrast(), 5000);
    EXPECT_EQ(decoder.hue(), 5000);
    EXPECT_EQ(decoder.saturation(), 5000);
    EXPECT_EQ(decoder.sharpness(), 50);
    EXPECT_EQ(decoder.brightnessByte(), 0x00);
    EXPECT_EQ(decoder.contrastByte(), 0x80);
    EXPECT_EQ(decoder.saturationByte(), 0x80);
    EXPECT_FALSE(decoder.muted());
    EXPECT_TRUE(decoder.powered());
}

TEST_F(VarnelTest, DeletingTheDecoderLeavesTheRegisters) {
    auto decoder = makeDecoder();
    decoder.reset();
    EXPECT_TRUE(chips->transcript().empty());
}

// A row pairs a call with the writes it must cause, in order. The expected side starts from the
// freshly seeded registers, so an entry such as field(0x404, 7, 7, 1) sets bit 7 and carries the
// seeded value in the other 31 bits.
TEST_F(VarnelTest, SmallControlOperationsWriteTheirBits) {
    struct Case {
        const char *name;
        void (*run)(Varnel &);
        void (*expect)(ExpectedWrites &); // in mode 0
    } cases[] = {
        {"enable output", [](Varnel &d) { d.enableVideoOutput(); },
         [](ExpectedWrites &e) { e.byte(0x007, 0xFF).byte(0x008, 0x0F); }},
        {"disable output", [](Varnel &d) { d.disableVideoOutput(); },
         [](ExpectedWrites &e) { e.set(0x120, e.dword(0x120)); }},
        {"blue screen on", [](Varnel &d) { d.blue_screen(true); },
         [](ExpectedWrites &e) { e.field(0x404, 6, 6, 0); }},
        {"blue screen off", [](Varnel &d) { d.blue_screen(false); },
         [](ExpectedWrites &e) { e.field(0x404, 6, 6, 0); }},
        {"blue screen on lost video", [](Varnel &d) { d.EnableBlueScreenOnVideoLost(true); },
         [](ExpectedWrites &e) { e.field(0x404, 7, 7, 1); }},
        {"no blue screen on lost video", [](Varnel &d) { d.EnableBlueScreenOnVideoLost(false); },
         [](ExpectedWrites &e) { e.field(0x404, 7, 7, 0); }},
        {"chroma gain and kill", [](Varnel &d) { d.EnableACGEnAndCKillen(true, false); },
         [](ExpectedWrites &e) {
             // The first argument goes to bit 14 and the second to bit 13, as separate steps after
             // the format detection.
             e.formatDetection(0).field(0x400, 14, 14, 1).field(0x400, 13, 13, 0);
         }},
        {"chroma kill alone", [](Varnel &d) { d.EnableACGEnAndCKillen(false, true); },
         [](ExpectedWrites &e) {
             e.formatDetection(0).field(0x400, 14, 14, 0).field(0x400, 13, 13, 1);
         }},
        {"automatic gain", [](Varnel &d) { d.EnableAutoAGC(); },
         [](ExpectedWrites &e) { e.field(0x488, 28, 28, 1).field(0x488, 30, 30, 1); }},
        {"before a channel change", [](Varnel &d) { d.notifyPreChannelChange(); },
         [](ExpectedWrites &e) {
             // The same steps as switching off the blue screen on lost video and then chroma gain
             // and kill. The row after this one sets bit 7 again but leaves 0x400 alone, so the
             // two chroma bits stay cleared.
             e.field(0x404, 7, 7, 0).formatDetection(0);
             e.field(0x400, 14, 14, 0).field(0x400, 13, 13, 0);
         }},
        {"after a channel change", [](Varnel &d) { d.notifyPostChannelChange(); },
         [](ExpectedWrites &e) { e.field(0x404, 7, 7, 1); }},
        {"fixed settings", [](Varnel &d) { EXPECT_EQ(d.initializeVarnel(), 0); },
         [](ExpectedWrites &e) { e.fixedSettings(); }},
        {"nothing to do",
         [](Varnel &d) {
             d.waitForLock();
             EXPECT_EQ(d.caliberateDroopComp(), 0);
             EXPECT_EQ(d.startOverridesThread(), 0);
             d.stopOverridesThread();
             Varnel::static_overrides(&d);
             // Both codes are the same on all four patterns, so they do not depend on the seeded
             // registers.
             EXPECT_EQ(d.getSlicedVbiStartCodes(), 0x91559155u);
             EXPECT_EQ(d.getSlicedVbiStopCodes(), 0x206080C0u);
         },
         [](ExpectedWrites &) {}},
    };
    auto decoder = makeDecoder();
    for (uint32_t pattern : {0xA5A5A5A5u, 0x5A5A5A5Au, 0u, 0xFFFFFFFFu}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << std::hex << pattern);
            seedRegisters(pattern);
            for (uint16_t reg : {0x007, 0x008})
                chips->setRegister(kMain, reg, pattern, 1);
            // Built anew for a row, after seeding. The decoder is shared by the rows, but the
            // registers start afresh.
            ExpectedWrites expected = expect();
            c.expect(expected);
            clearRecords();
            c.run(*decoder);
            EXPECT_EQ(mainWrites(), expected.writes());
        }
    }
}

// On input 1 the low half of 0x498 becomes 0x0802 while the upper half stays, so 0x12345678 turns
// into 0x12340802, and the old value returns once lock is seen. If the low half already holds
// 0x0802, nothing is written and no time passes. Without lock the attempt ends after 40 ms and the
// changed value stays.
TEST_F(VarnelTest, HorizontalTrackingUntilLockOnInputOne) {
    auto decoder = makeDecoder(KS_AnalogVideo_PAL_D, false);
    clearRecords();
    decoder->setupHTL_CTRL(); // composite: nothing
    EXPECT_TRUE(chips->transcript().empty());

    decoder->setVideoInput(1, 2);
    struct Case {
        const char *name;
        uint32_t tracking;            // 0x498
        std::vector<uint32_t> status; // the lock checks' readings of 0x40C
        std::vector<Write> writes;
        int waitMs;
    } cases[] = {
        {"already set", 0x12340802, {}, {}, 0},
        {"locks at the second check",
         0x12345678,
         {0, 0x300000},
         {W(0x498, 0x12340802), W(0x498, 0x12345678)},
         30},
        {"locks at once", 0x12345678, {0x300000}, {W(0x498, 0x12340802), W(0x498, 0x12345678)}, 25},
        {"never locks", 0x12345678, {0x200000}, {W(0x498, 0x12340802)}, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chips->setRegister(kMain, 0x498, c.tracking);
        chips->setStatus(kMain, 0x40C, 0);
        chips->scriptReads(kMain, 0x40C, c.status);
        clearRecords();
        const auto before = clock.now();
        decoder->setupHTL_CTRL();
        EXPECT_EQ(mainWrites(), c.writes);
        // An exact time, not a lower bound: lock at the first check takes 25 ms and at the second
        // 30, so one more check costs 5 ms.
        EXPECT_EQ(clock.now() - before, std::chrono::milliseconds(c.waitMs));
    }
}

TEST_F(VarnelTest, PowerDownWritesNothingAndPowerUpAppliesTheStoredSettings) {
    auto decoder = makeDecoder(KS_AnalogVideo_NTSC_M, false);
    decoder->setVideoInput(Varnel::kInputSVideo, Varnel::kMuxSVideo);
    decoder->setResolution(640, 480);
    decoder->setBrightness(10000);
    decoder->setContrast(0);
    decoder->setHue(0);
    decoder->setSharpness(100);
    decoder->setSaturation(10000);
    clearRecords();
    decoder->powerDown();
    EXPECT_FALSE(decoder->powered());
    EXPECT_TRUE(chips->transcript().empty());

    // Overwrites what the setters wrote, so the values expected below can come only from the
    // settings stored in the decoder.
    seedRegisters();
    ExpectedWrites expected = expect(false);
    // The sequence takes brightness, saturation and contrast in this order: 10000 is 0x7F, 10000
    // is 0xFF and 0 is 0x00. These bytes are written once more further down, together with hue and
    // sharpness.
    expected.standardMode(1, 0x1, 0, 0x7F, 0xFF, 0x00);
    // A width of 640 gives 0x20000, and 480 lines in mode 1 need no scaling. Unlike in
    // construction, the picture controls come after the size and the route.
    expected.set(0x418, 0x20000).set(0x41C, 0);
    expected.route(0, 1);
    expected.byte(0x414, 0x7F).byte(0x415, 0x00).byte(0x422, 0x80);
    expected.byteField(0x416, 0, 2, 7).byte(0x420, 0xFF).byte(0x421, 0xFF);
    expected.fixedSettings();
    decoder->powerUp();
    EXPECT_TRUE(decoder->powered());
    EXPECT_EQ(mainWrites(), expected.writes());
}

// A field write reads the register, replaces some bits and writes it back. When the read fails the
// write has to be dropped, because the bits to keep are unknown, and the later steps must still
// run.
TEST_F(VarnelTest, AFailedReadWritesNothingAndTheSequenceGoesOn) {
    auto decoder = makeDecoder(KS_AnalogVideo_PAL_D, false);
    seedRegisters();
    // Composite without a demodulator, its first step (rule 5, a field write
    // of 0x400) lost to a failed read.
    ExpectedWrites expected = expect(false);
    // The list still opens with a field write of 0x400: the fault hits one read, so the next step
    // on the same register goes through.
    expected.field(0x400, 9, 10, 0).endOfInput(0);
    chips->injectFault(Fault{.address = kMain, .reg = 0x400, .read = true});
    clearRecords();
    decoder->setVideoInput(Varnel::kInputComposite, Varnel::kMuxComposite);
    EXPECT_EQ(mainWrites(), expected.writes());
}

} // namespace
