/*
 * Checks the sample arithmetic for scaling and converting picture lines and audio: cropping a
 * line, cubic interpolation, vertical and horizontal resampling, audio resampling and conversion
 * of 16-bit samples to float. The functions work on buffers supplied by the caller, so each test
 * compares output with values worked out by hand or taken from the source. Marker values next to
 * or inside the output show where nothing may be written.
 */
#include "Tavrel/Device/TQ500/TQ500AudioClip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The fixed seed makes the bytes the same on every run, so a failure can be repeated.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t &b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

TEST(ScaleLineLq, CopiesTheCentre) {
    struct Case {
        unsigned long slen, dlen, offset;
    };
    // The offset is half the surplus, rounded down: (1408 - 1280) / 2 = 64 and (11 - 4) / 2 = 3. A
    // target length of 0 copies nothing.
    const Case cases[] = {{1408, 1280, 64}, {10, 10, 0}, {11, 4, 3}, {7, 0, 3}};
    const std::vector<uint8_t> src = randomBytes(1408, 1);
    for (const Case &c : cases) {
        // One extra byte holds a marker that must survive the copy.
        std::vector<uint8_t> dst(c.dlen + 1, 0xAA);
        scale_line_lq(dst.data(), c.dlen, src.data(), c.slen);
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.end() - 1),
                  std::vector<uint8_t>(src.begin() + c.offset, src.begin() + c.offset + c.dlen))
            << c.slen << " to " << c.dlen;
        EXPECT_EQ(dst.back(), 0xAA) << "nothing past dlen";
    }
}

TEST(ScaleLineLq, AShorterSourceStops) {
    uint8_t buf[8] = {};
    EXPECT_DEATH(scale_line_lq(buf, 8, buf, 7), "slen >= dlen");
}

TEST(InterpCubic, IsTheFourPointCubic) {
    struct Case {
        float y0, y1, y2, y3, mu, expected;
    };
    // The curve is a*mu^3 + b*mu^2 + c*mu + y1 with a = y3 - y2 - y0 + y1, b = y0 - y1 - a and c =
    // y2 - y0. For 10, 20, 30, 40 at 0.25: a = 20, b = -30, c = 20, giving 0.3125 - 1.875 + 5 + 20
    // = 23.4375. Results may leave the range of the inputs, so callers that store bytes have to
    // clamp.
    const Case cases[] = {
        {5, 7, 9, 4, 0.0f, 7},             // mu 0 gives y1
        {0, 1, 2, 3, 0.5f, 1.5f},          //
        {10, 20, 30, 40, 0.25f, 23.4375f}, // not linear between the points
        {0, 1, 4, 9, 0.5f, 2.0f},          //
        {0, 255, 255, 0, 0.5f, 318.75f},   // overshoots, unclamped
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(InterpCubic(c.y0, c.y1, c.y2, c.y3, c.mu), c.expected)
            << c.y0 << " " << c.y1 << " " << c.y2 << " " << c.y3 << " at " << c.mu;
}

TEST(ScaleVert, ShrinksRowsInPlaceFromTheTop) {
    struct Case {
        const char *name;
        unsigned long stride;
        std::vector<uint8_t> rows; // srcRows x stride bytes
        unsigned long dstRows;
        std::vector<uint8_t> expected; // the first rows that matter
    };
    // Target row r is read at r * srcRows / dstRows. Going from 3 rows to 2, row 1 lies at 1.5;
    // its taps are 0, 10, 20 and the repeated last row 20, which gives 16.25, stored as 16. In the
    // clamping case row 1 lies at 1.33 and comes to about 312 and -57, stored as 255 and 0. Rows
    // after the new height keep their old bytes, as the trailing 20, 30 shows.
    const Case cases[] = {
        {"as many rows as before", 1, {1, 2, 3}, 3, {1, 2, 3}},
        {"more rows than before", 1, {1, 2, 3}, 5, {1, 2, 3}},
        {"halving picks every other row", 1, {0, 10, 20, 30}, 2, {0, 20, 20, 30}},
        {"a fraction between rows", 1, {0, 10, 20}, 2, {0, 16, 20}},
        {"clamped to 0..255", 2, {0, 255, 255, 0, 255, 0, 0, 255}, 3, {0, 255, 255, 0}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> buf = c.rows;
        // The source row count follows from the data: 8 bytes at a stride of 2 are 4 rows.
        scale_vert(buf.data(), c.stride, c.dstRows, c.rows.size() / c.stride);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + c.expected.size()), c.expected)
            << c.name;
    }
}

TEST(ScaleLineHq, ResamplesChromaByPairAndLumaBySample) {
    const std::vector<uint8_t> line = randomBytes(1024, 2);

    std::vector<uint8_t> same(1024);
    scale_line_hq(same.data(), 1024, line.data(), 1024);
    EXPECT_EQ(same, line) << "equal lengths copy the line";

    std::vector<uint8_t> half(16);
    scale_line_hq(half.data(), 16, line.data(), 32);
    // At half width, target pair i takes its chroma from source pair 2i, at byte 8i. Luma is
    // stepped by single samples, so the second one comes from source sample 4i + 2, at byte 8i +
    // 5, and not from the same source pair.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(half[4 * i], line[8 * i]) << "Cb of pair " << i;
        EXPECT_EQ(half[4 * i + 1], line[8 * i + 1]) << "Y0 of pair " << i;
        EXPECT_EQ(half[4 * i + 2], line[8 * i + 2]) << "Cr of pair " << i;
        EXPECT_EQ(half[4 * i + 3], line[8 * i + 5]) << "Y1 of pair " << i;
    }

    // Doubling: pair 1 lies half-way into source pair 0, its taps reach
    // before the first byte and past the last, which repeat the end bytes.
    const uint8_t ramp[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    std::vector<uint8_t> twice(16);
    scale_line_hq(twice.data(), 16, ramp, 8);
    // Cb uses taps 10, 10, 50, 80 and gives 26.25; Cr uses 10, 30, 70, 80 and gives 51.25. The
    // outer taps are the first and last bytes of the line, whatever component those hold. Luma
    // sample 2 falls on 40, and sample 3 lies midway between 40 and 60.
    EXPECT_EQ(std::vector<uint8_t>(twice.begin() + 4, twice.begin() + 8),
              (std::vector<uint8_t>{26, 40, 51, 50}));
}

TEST(ScaleLineHq, ShorterThanAPixelPairDoesNothing) {
    const std::vector<uint8_t> line = randomBytes(64, 3);
    // A pixel pair takes 4 bytes, so 3 is too short. The length is signed, and a negative one must
    // also write nothing.
    for (long dlen : {3L, 0L, -4L}) {
        std::vector<uint8_t> dst(8, 0xAA);
        scale_line_hq(dst.data(), dlen, line.data(), line.size());
        EXPECT_EQ(dst, std::vector<uint8_t>(8, 0xAA)) << dlen;
    }
}

TEST(ScaleAudio, ResamplesEachChannelWithoutClamping) {
    std::vector<float> src(256);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<float>(i) * 0.01f - 1.0f;
    std::vector<float> same(256);
    // Lengths count floats, not frames: 256 floats are 128 stereo frames.
    scale_audio(same.data(), 256, src.data(), 256);
    EXPECT_EQ(same, src);

    // A bump between frames 1 and 2 rises past its samples.
    const float bump[8] = {0, 0, 1, 1, 1, 1, 0, 0};
    std::vector<float> twice(16);
    scale_audio(twice.data(), 16, bump, 8);
    // Target frame 3 lies at source frame 1.5. Each channel has taps 0, 1, 1, 0 there, which gives
    // 1.25, kept as it is above 1.
    EXPECT_FLOAT_EQ(twice[6], 1.25f);
    EXPECT_FLOAT_EQ(twice[7], 1.25f);

    for (long dlen : {1L, 0L}) {
        float dst[2] = {7, 7};
        scale_audio(dst, dlen, bump, 8);
        EXPECT_EQ(dst[0], 7) << dlen;
    }
}

TEST(ConvertInputSamples, ScalesLittleEndianSamplesBy1Over32767) {
    struct Case {
        uint8_t lo, hi;
        float expected;
    };
    // Dividing by 32767 maps the largest positive sample to exactly 1, so the most negative one,
    // -32768, falls slightly below -1.
    const Case cases[] = {
        {0x00, 0x00, 0.0f},
        {0x01, 0x00, 1.0f / 32767.0f},
        {0xFF, 0x7F, 1.0f},
        {0xFF, 0xFF, -1.0f / 32767.0f},
        {0x00, 0x80, -32768.0f / 32767.0f},
    };
    for (const Case &c : cases) {
        const uint8_t data[2] = {c.lo, c.hi};
        float out = 99;
        EXPECT_EQ(convertInputSamples(data, &out, 0, 1, 1, 16), 0);
        EXPECT_FLOAT_EQ(out, c.expected) << std::hex << int(c.hi) << int(c.lo);
    }
}

TEST(ConvertInputSamples, StartsAtTheStartFrame) {
    // Frames of two channels: frame 3 starts 12 bytes in.
    std::vector<uint8_t> data(20);
    // Sample k holds the value k, with the high byte left at zero, so each output tells which
    // sample it was read from.
    for (size_t i = 0; i < data.size(); i += 2)
        data[i] = static_cast<uint8_t>(i / 2);
    float out[4] = {};
    // Starting at frame 3 skips 3 x 2 = 6 samples, so the two stereo frames converted are samples
    // 6 to 9.
    convertInputSamples(data.data(), out, 3, 2, 2, 16);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(out[i], static_cast<float>(6 + i) / 32767.0f);

    float untouched = 99;
    // Zero frames or zero channels count as success and leave the output alone.
    EXPECT_EQ(convertInputSamples(data.data(), &untouched, 0, 0, 2, 16), 0);
    EXPECT_EQ(convertInputSamples(data.data(), &untouched, 0, 5, 0, 16), 0);
    EXPECT_EQ(untouched, 99);
}

} // namespace
