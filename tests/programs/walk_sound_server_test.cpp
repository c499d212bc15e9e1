// The sound server of the suite's walk (tests/support/private_pulse_server.h):
// a daemon of its own, beside the test services' one, offering a null sink
// as the default output, a null source described "ZAVRIK LM52" and a
// 997 Hz sine source, heard at that frequency. A module that fails to load
// only logs in the daemon, so the devices are looked at.

#include "tests/support/private_pulse_server.h"
#include "tests/support/tone_frequency.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testing_support::PrivatePulseServer;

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
    std::vector<float> settled;
    for (auto sample = heard.begin() + 9600; sample != heard.end(); ++sample)
        settled.push_back(*sample / 32768.0f);
    EXPECT_GT(*std::max_element(settled.begin(), settled.end()), 0.03f);
    EXPECT_NEAR(testing_support::strongestFrequency(settled, 1, 48000, 900, 1100, 0.5), 997.0, 1.0);
}

} // namespace
