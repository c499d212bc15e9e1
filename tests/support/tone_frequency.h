#pragma once

// The pitch of a recorded tone: the frequency, among those from `low` to
// `high` in steps of `step` hertz, at which one channel of interleaved
// samples has the most power (a Goertzel filter per candidate).

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace testing_support {

inline double strongestFrequency(const std::vector<float> &interleaved, int channels, double rate,
                                 double low, double high, double step, size_t firstFrame = 0,
                                 size_t frames = 0) {
    const size_t available = interleaved.size() / static_cast<size_t>(channels);
    if (firstFrame >= available)
        return 0.0;
    if (frames == 0 || firstFrame + frames > available)
        frames = available - firstFrame;
    double best = 0.0, bestPower = -1.0;
    for (double f = low; f <= high; f += step) {
        const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * f / rate);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = 0; i < frames; ++i) {
            const double s0 = interleaved[(firstFrame + i) * static_cast<size_t>(channels)] +
                              coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

} // namespace testing_support
