/*
 * Resamples video lines, rows and stereo audio with a four-point cubic, and turns 16-bit samples
 * into floats. The cubic scalers work alike: source_position maps an output index to a whole
 * source position and a fraction, four neighbours around it are fetched with their indices held
 * inside the source, and InterpCubic blends them. Bytes are clamped afterwards because the cubic
 * can overshoot; audio floats are not. The functions share no state, so calls on separate buffers
 * are independent.
 */
#include "Tavrel/Device/TQ500/TQ500AudioClip.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The cubic can leave the byte range: 0, 255, 255, 0 at mu 0.5 gives 318.75, stored as 255. Within
// the range the fraction is dropped, so 127.5 becomes 127.
unsigned char clamp_to_byte(float value) {
    if (value < 0.0f)
        return 0;
    if (value > 255.0f)
        return 255;
    return static_cast<unsigned char>(value);
}

// Index limited to 0 .. count - 1 (count > 0).
unsigned long clamp_index(long index, unsigned long count) {
    if (index < 0)
        return 0;
    return static_cast<unsigned long>(index) >= count ? count - 1
                                                      : static_cast<unsigned long>(index);
}

// Position of output element i of dlen in a source of slen, and its whole part.
struct SourcePosition {
    long whole;
    float fraction;
};

// For i 1, dlen 480 and slen 576 the position is about 1.2: whole 1, fraction 0.2. dlen must not
// be 0.
SourcePosition source_position(long i, long dlen, unsigned long slen) {
    const float p = static_cast<float>(i) / static_cast<float>(dlen) * static_cast<float>(slen);
    const float whole = std::floor(p);
    return {static_cast<long>(whole), p - whole};
}

// The cubic through four source elements first + k x step, k = 0 to 3.
template <typename Sample>
float cubic_at(const Sample *src, unsigned long slen, long first, long step, float mu) {
    return InterpCubic(static_cast<float>(src[clamp_index(first, slen)]),
                       static_cast<float>(src[clamp_index(first + step, slen)]),
                       static_cast<float>(src[clamp_index(first + 2 * step, slen)]),
                       static_cast<float>(src[clamp_index(first + 3 * step, slen)]), mu);
}

} // namespace

void scale_line_lq(unsigned char *dst, unsigned long dlen, const unsigned char *src,
                   unsigned long slen) {
    // The offset below is unsigned and would wrap if slen were smaller. From 1440 to 1280 bytes it
    // is 80; with even lengths it falls on the start of a pixel pair only when the difference is a
    // multiple of 8.
    assert(slen >= dlen && "slen >= dlen");
    memcpy(dst, src + (slen - dlen) / 2, dlen);
}

float InterpCubic(float y0, float y1, float y2, float y3, float mu) {
    const float mu2 = mu * mu;
    // At mu 0 only y1 remains; at mu 1 the sum a0 + a1 + a2 + y1 cancels to y2, so neighbouring
    // pieces join.
    const float a0 = y3 - y2 - y0 + y1;
    const float a1 = y0 - y1 - a0;
    const float a2 = y2 - y0;
    return a0 * mu * mu2 + a1 * mu2 + a2 * mu + y1;
}

void scale_vert(unsigned char *buf, unsigned long stride, unsigned long dstRows,
                unsigned long srcRows) {
    // Growing in place would overwrite rows before they are read as source. The test also catches
    // srcRows 0, for which clamp_index has no valid answer.
    if (dstRows >= srcRows)
        return;
    for (unsigned long i = 0; i < dstRows; ++i) {
        const SourcePosition row =
            source_position(static_cast<long>(i), static_cast<long>(dstRows), srcRows);
        const long f = row.whole;
        const float mu = row.fraction;
        const unsigned char *r0 = buf + clamp_index(f - 1, srcRows) * stride;
        const unsigned char *r1 = buf + clamp_index(f, srcRows) * stride;
        const unsigned char *r2 = buf + clamp_index(f + 1, srcRows) * stride;
        const unsigned char *r3 = buf + clamp_index(f + 2, srcRows) * stride;
        unsigned char *out = buf + i * stride;
        for (unsigned long x = 0; x < stride; ++x)
            out[x] = clamp_to_byte(InterpCubic(r0[x], r1[x], r2[x], r3[x], mu));
    }
}

void scale_line_hq(unsigned char *dst, long dlen, const unsigned char *src, unsigned long slen) {
    if (dlen < 4 || slen == 0)
        return;
    // Pairs and luma samples have the same size in both lines, so slen / dlen is the right ratio
    // for either count. Up to three bytes after the last whole group of 4 in dst stay untouched.
    for (long i = 0; i < dlen / 4; ++i) {
        const SourcePosition pair = source_position(i, dlen, slen);
        const SourcePosition luma0 = source_position(2 * i, dlen, slen);
        const SourcePosition luma1 = source_position(2 * i + 1, dlen, slen);
        // The first tap lies one element before the position. Cb of pair p is byte 4p, hence 4p -
        // 4; Cr is 4p + 2, hence 4p - 2; luma n is 2n + 1, hence 2n - 1.
        dst[4 * i] = clamp_to_byte(cubic_at(src, slen, 4 * pair.whole - 4, 4, pair.fraction));
        dst[4 * i + 1] = clamp_to_byte(cubic_at(src, slen, 2 * luma0.whole - 1, 2, luma0.fraction));
        dst[4 * i + 2] = clamp_to_byte(cubic_at(src, slen, 4 * pair.whole - 2, 4, pair.fraction));
        dst[4 * i + 3] = clamp_to_byte(cubic_at(src, slen, 2 * luma1.whole - 1, 2, luma1.fraction));
    }
}

void scale_audio(float *dst, long dlen, const float *src, unsigned long slen) {
    if (dlen < 2 || slen == 0)
        return;
    // i counts stereo frames: left is sample 2f and right 2f + 1, each read in steps of 2 from one
    // frame earlier. An odd dlen leaves its last sample unwritten.
    for (long i = 0; i < dlen / 2; ++i) {
        const SourcePosition frame = source_position(i, dlen, slen);
        dst[2 * i] = cubic_at(src, slen, 2 * frame.whole - 2, 2, frame.fraction);
        dst[2 * i + 1] = cubic_at(src, slen, 2 * frame.whole - 1, 2, frame.fraction);
    }
}

int convertInputSamples(const unsigned char *data, float *out, unsigned startFrame, unsigned frames,
                        unsigned channels, unsigned bitsPerSample) {
    const unsigned count = frames * channels;
    if (count == 0)
        return 0;
    constexpr float kScale = 1.0f / 32767.0f;
    // Frame 10 of 2 channels at 16 bits starts at byte 40. Only the source is offset; out is
    // filled from index 0.
    const unsigned char *in = data + channels * (startFrame * bitsPerSample / 8);
    for (unsigned i = 0; i < count; ++i) {
        // Joining the bytes by hand works for either host byte order and for unaligned data: 0x00,
        // 0x80 gives -32768, which scales to slightly below -1.
        const auto sample = static_cast<int16_t>(static_cast<uint16_t>(in[2 * i]) |
                                                 static_cast<uint16_t>(in[2 * i + 1] << 8));
        out[i] = static_cast<float>(sample) * kScale;
    }
    return 0;
}
