// The sound server of the suite's walk (tests/support/private_pulse_server.h):
// a daemon of its own, beside the test services' one, offering a null sink
// as the default output, a null source described "ZAVRIK LM52" and a
// 997 Hz sine source, heard at that frequency. A module that fails to load
// only logs in the daemon, so the devices are looked at.

#include "tests/support/private_pulse_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using testing_support::PrivatePulseServer;

// The frequency of a steady tone from its rising zero crossings, to a
// fraction of a hertz over a second of sound.
double toneFrequency(const std::vector<int16_t> &samples, double rate) {
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            const double at =
                double(i - 1) + double(-samples[i - 1]) / double(samples[i] - samples[i - 1]);
            if (first < 0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

TEST(WalkSoundServer, OffersTheNullSinkTheLm52SourceAndASineHeardAt997Hz) {
    PrivatePulseServer server;
    ASSERT_TRUE(server.running()) << "pulseaudio did not start";
    ASSERT_TRUE(server.loadNullSink("walk_out", "Walk Out"));
    ASSERT_TRUE(server.loadNullSource("walk_lm52", "ZAVRIK LM52"));
    ASSERT_TRUE(server.loadSineSource("walk_sine", "Sine 997 Hz", 997));

    EXPECT_EQ(server.description("walk_out"), "Walk Out");
    EXPECT_EQ(server.description("walk_lm52"), "ZAVRIK LM52");
    EXPECT_EQ(server.description("walk_sine"), "Sine 997 Hz");
    const std::vector<std::string> sources = server.sourceNames();
    for (const char *source : {"walk_lm52", "walk_sine"})
        EXPECT_NE(std::find(sources.begin(), sources.end(), source), sources.end()) << source;
    EXPECT_NE(server.pactl({"get-default-sink"}).value_or("").find("walk_out"), std::string::npos);

    // A second after the stream has settled.
    const std::vector<int16_t> heard = server.record("walk_sine", 48000 + 9600);
    ASSERT_EQ(heard.size(), 48000u + 9600u);
    const std::vector<int16_t> settled(heard.begin() + 9600, heard.end());
    const auto loudest = std::max_element(settled.begin(), settled.end(), [](int16_t a, int16_t b) {
        return std::abs(a) < std::abs(b);
    });
    EXPECT_GT(std::abs(*loudest), 1000);
    EXPECT_NEAR(toneFrequency(settled, 48000), 997.0, 1.0);
}

} // namespace
