#pragma once

// Exact media time: a value counted in 1/timescale seconds. Times of
// different timescales are combined without rounding whenever their common
// timescale fits, so a clock that adds a frame or a block of samples at a
// time never drifts, however long it runs.

#include <compare>
#include <cstdint>

namespace platform {

struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0; // ticks per second; 0 in an invalid time
    bool valid = false;

    bool isValid() const { return valid && timescale > 0; }
};

inline constexpr MediaTime kMediaTimeInvalid{};
inline constexpr MediaTime kMediaTimeZero{0, 1, true};

// value / timescale seconds; invalid when timescale is not above 0.
MediaTime makeMediaTime(int64_t value, int32_t timescale);

// Sum and difference. Exact in the least common timescale when it fits in
// 32 bits, otherwise in the larger timescale, rounded to the nearest tick.
// An invalid operand gives an invalid result.
MediaTime operator+(MediaTime a, MediaTime b);
MediaTime operator-(MediaTime a, MediaTime b);
MediaTime &operator+=(MediaTime &a, MediaTime b);

// Exact comparison of two valid times; invalid times order before valid
// ones and equal each other.
std::strong_ordering operator<=>(MediaTime a, MediaTime b);
bool operator==(MediaTime a, MediaTime b);

// The time in another timescale, rounded to the nearest tick (halves away
// from zero); invalid when the time or the timescale is.
MediaTime convertScale(MediaTime time, int32_t timescale);

// value * num / den of the time's seconds, rounded to the nearest integer:
// the tick count of the time in units of num/den seconds (e.g. samples at a
// rate: rescaleTime(t, 1, 48000) is the sample index of t).
int64_t rescaleTime(MediaTime time, int64_t num, int64_t den);

double seconds(MediaTime time);

} // namespace platform
