/*
 * Does arithmetic on media times as fractions. Sums and differences first bring both operands to
 * one timescale in toCommonScale, and turn an invalid operand or a 64-bit overflow into the
 * invalid time. Comparison cross-multiplies instead, so it needs no common timescale and never
 * rounds.
 */
#include "Platform/media/media_time.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <numeric>

namespace platform {

namespace {

// Both values in one timescale, exactly when the common timescale fits.
struct CommonScale {
    int64_t a;
    int64_t b;
    int32_t timescale;
};

CommonScale toCommonScale(MediaTime a, MediaTime b) {
    if (a.timescale == b.timescale)
        return {a.value, b.value, a.timescale};
    // For timescales 30 and 48000 the common one is 48000: 1/30 becomes 1600/48000, and adding
    // 1024/48000 gives 2624/48000 with nothing rounded.
    const int64_t lcm = std::lcm<int64_t>(a.timescale, b.timescale);
    int64_t ma = 0;
    int64_t mb = 0;
    if (lcm <= INT32_MAX && !__builtin_mul_overflow(a.value, lcm / a.timescale, &ma) &&
        !__builtin_mul_overflow(b.value, lcm / b.timescale, &mb))
        return {ma, mb, static_cast<int32_t>(lcm)};
    // The operand already in the larger timescale passes through convertScale unchanged, so at
    // most the other one is rounded.
    const int32_t scale = a.timescale > b.timescale ? a.timescale : b.timescale;
    return {convertScale(a, scale).value, convertScale(b, scale).value, scale};
}

} // namespace

MediaTime makeMediaTime(int64_t value, int32_t timescale) {
    if (timescale <= 0)
        return kMediaTimeInvalid;
    return {value, timescale, true};
}

MediaTime operator+(MediaTime a, MediaTime b) {
    if (!a.isValid() || !b.isValid())
        return kMediaTimeInvalid;
    const CommonScale common = toCommonScale(a, b);
    int64_t sum = 0;
    if (__builtin_add_overflow(common.a, common.b, &sum))
        return kMediaTimeInvalid;
    return {sum, common.timescale, true};
}

MediaTime operator-(MediaTime a, MediaTime b) {
    if (!a.isValid() || !b.isValid())
        return kMediaTimeInvalid;
    const CommonScale common = toCommonScale(a, b);
    int64_t difference = 0;
    if (__builtin_sub_overflow(common.a, common.b, &difference))
        return kMediaTimeInvalid;
    return {difference, common.timescale, true};
}

MediaTime &operator+=(MediaTime &a, MediaTime b) {
    a = a + b;
    return a;
}

std::strong_ordering operator<=>(MediaTime a, MediaTime b) {
    if (!a.isValid() || !b.isValid())
        return a.isValid() <=> b.isValid();
    // 128 bits hold an int64 times an int32 without overflow. Both timescales are above 0 here, so
    // the products order as the times do: 1/2 and 2/4 both give 4.
    const __int128 left = static_cast<__int128>(a.value) * b.timescale;
    const __int128 right = static_cast<__int128>(b.value) * a.timescale;
    return left <=> right;
}

bool operator==(MediaTime a, MediaTime b) {
    return (a <=> b) == 0;
}

MediaTime convertScale(MediaTime time, int32_t timescale) {
    if (!time.isValid() || timescale <= 0)
        return kMediaTimeInvalid;
    if (time.timescale == timescale)
        return time;
    return {av_rescale_rnd(time.value, timescale, time.timescale, AV_ROUND_NEAR_INF), timescale,
            true};
}

int64_t rescaleTime(MediaTime time, int64_t num, int64_t den) {
    // ticks = value / timescale * den / num
    return av_rescale_rnd(time.value, den, static_cast<int64_t>(time.timescale) * num,
                          AV_ROUND_NEAR_INF);
}

double seconds(MediaTime time) {
    if (!time.isValid())
        return 0.0;
    return static_cast<double>(time.value) / time.timescale;
}

} // namespace platform
