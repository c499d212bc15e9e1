/*
 * Checks the lookups that turn an analog video standard into a name, a picture size and a decoder
 * mode, and a country number into a video and an audio standard. A table of single-bit values
 * drives the test of the named standards, and others cover values outside that table, omitted
 * outputs, unknown countries and the shape of the country table itself. The last test stands
 * apart: it checks that the driver's sleep calls run on the clock that is currently installed.
 */
#include "Tavrel/Device/TQ500/standards.h"

#include "Platform/app/clock.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The value 0x3 joins two standard bits and has no name, yet it must come back unchanged: only
// None is mapped to NTSC_M.
TEST(Standards, NormalizedReplacesOnlyNone) {
    EXPECT_EQ(standard_normalized(KS_AnalogVideo_None), KS_AnalogVideo_NTSC_M);
    EXPECT_EQ(standard_normalized(KS_AnalogVideo_PAL_D), KS_AnalogVideo_PAL_D);
    EXPECT_EQ(standard_normalized(KS_AnalogVideoStandard(0x3)), KS_AnalogVideoStandard(0x3));
}

struct StandardCase {
    uint32_t value;
    const char *name;
    unsigned long width;
    STANDARD_MODE mode;
};

// Values are plain numbers and names plain strings, so a renumbered standard shows up as a wrong
// name. Width does not follow from the mode: PAL_M and PAL_60 share STANDARD_MODE_PAL_M but are
// 768 and 640 wide.
const StandardCase kStandardCases[] = {
    {0x000000, "KS_AnalogVideo_None", 640, STANDARD_MODE_NTSC},
    {0x000001, "KS_AnalogVideo_NTSC_M", 640, STANDARD_MODE_NTSC},
    {0x000002, "KS_AnalogVideo_NTSC_M_J", 640, STANDARD_MODE_NTSC},
    {0x000004, "KS_AnalogVideo_NTSC_433", 640, STANDARD_MODE_NTSC},
    {0x000010, "KS_AnalogVideo_PAL_B", 768, STANDARD_MODE_PAL},
    {0x000020, "KS_AnalogVideo_PAL_D", 768, STANDARD_MODE_PAL},
    {0x000040, "KS_AnalogVideo_PAL_G", 768, STANDARD_MODE_PAL},
    {0x000080, "KS_AnalogVideo_PAL_H", 768, STANDARD_MODE_PAL},
    {0x000100, "KS_AnalogVideo_PAL_I", 768, STANDARD_MODE_PAL},
    {0x000200, "KS_AnalogVideo_PAL_M", 768, STANDARD_MODE_PAL_M},
    {0x000400, "KS_AnalogVideo_PAL_N", 768, STANDARD_MODE_PAL_N},
    {0x000800, "KS_AnalogVideo_PAL_60", 640, STANDARD_MODE_PAL_M},
    {0x001000, "KS_AnalogVideo_SECAM_B", 768, STANDARD_MODE_SECAM},
    {0x002000, "KS_AnalogVideo_SECAM_D", 768, STANDARD_MODE_SECAM},
    {0x004000, "KS_AnalogVideo_SECAM_G", 768, STANDARD_MODE_SECAM},
    {0x008000, "KS_AnalogVideo_SECAM_H", 768, STANDARD_MODE_SECAM},
    {0x010000, "KS_AnalogVideo_SECAM_K", 768, STANDARD_MODE_SECAM},
    {0x020000, "KS_AnalogVideo_SECAM_K1", 768, STANDARD_MODE_SECAM},
    {0x040000, "KS_AnalogVideo_SECAM_L", 768, STANDARD_MODE_SECAM},
    {0x080000, "KS_AnalogVideo_SECAM_L1", 768, STANDARD_MODE_SECAM},
    {0x100000, "KS_AnalogVideo_PAL_N_COMBO", 768, STANDARD_MODE_PAL_NC},
};

TEST(Standards, NameSizeAndModeOfEveryStandard) {
    for (const StandardCase &c : kStandardCases) {
        const auto s = KS_AnalogVideoStandard(c.value);
        SCOPED_TRACE(c.name);
        // A missing name ends the whole test here, leaving later rows unchecked, whereas the
        // EXPECT lines below let the loop go on.
        ASSERT_NE(standard_name(s), nullptr);
        EXPECT_STREQ(standard_name(s), c.name);
        unsigned long width = 0, height = 0;
        standard_resolution(s, &width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, 480u);
        EXPECT_EQ(standard_mode(s), c.mode);
    }
}

TEST(Standards, ValuesOutsideTheTable) {
    // Two known bits joined, the unused bit between 0x4 and 0x10, the first bit above the table,
    // and all bits set. Each has no name but still gets the 640 by 480 NTSC answer that None gets.
    for (uint32_t value : {0x3u, 0x8u, 0x200000u, 0xFFFFFFFFu}) {
        const auto s = KS_AnalogVideoStandard(value);
        EXPECT_EQ(standard_name(s), nullptr) << value;
        unsigned long width = 0, height = 0;
        standard_resolution(s, &width, &height);
        EXPECT_EQ(width, 640u);
        EXPECT_EQ(height, 480u);
        EXPECT_EQ(standard_mode(s), STANDARD_MODE_NTSC);
    }
}

TEST(Standards, ResolutionAcceptsMissingOutputs) {
    unsigned long width = 0, height = 0;
    standard_resolution(KS_AnalogVideo_PAL_M, &width, nullptr);
    EXPECT_EQ(width, 768u);
    standard_resolution(KS_AnalogVideo_PAL_60, nullptr, &height);
    EXPECT_EQ(height, 480u);
    // With both outputs null there is no result to compare; the call passes by returning.
    standard_resolution(KS_AnalogVideo_PAL_60, nullptr, nullptr);
}

struct CountryCase {
    unsigned int country;
    uint32_t video;
    AUDIO_STANDARD audio;
};

// The audio standard cannot be derived from the video one: countries 82 and 1 both use NTSC_M, but
// with audio 7 and 1.
TEST(Standards, CountryLookup) {
    const CountryCase cases[] = {
        {82, KS_AnalogVideo_NTSC_M, 7},   {44, KS_AnalogVideo_PAL_I, 6},
        {7, KS_AnalogVideo_SECAM_D, 4},   {39, KS_AnalogVideo_PAL_B, 3},
        {86, KS_AnalogVideo_PAL_D, 4},    {1, KS_AnalogVideo_NTSC_M, 1},
        {81, KS_AnalogVideo_NTSC_M_J, 2}, {55, KS_AnalogVideo_PAL_M, 1},
        {54, KS_AnalogVideo_PAL_N, 1},    {20, KS_AnalogVideo_SECAM_B, 3},
        {33, KS_AnalogVideo_SECAM_L, 5},  {41, KS_AnalogVideo_PAL_B, 3},
    };
    for (const CountryCase &c : cases) {
        // None and 0 appear in no expected row, so an output the lookup failed to write would be
        // noticed.
        KS_AnalogVideoStandard video = KS_AnalogVideo_None;
        AUDIO_STANDARD audio = 0;
        ASSERT_EQ(getVideoAndAudioStandardsForCountry(c.country, &video, &audio), 1) << c.country;
        EXPECT_EQ(video, c.video) << c.country;
        EXPECT_EQ(audio, c.audio) << c.country;
    }
}

TEST(Standards, UnknownCountriesLeaveOutputsUntouched) {
    // Country 0 is the code of the table's end row, so the search must stop before that row
    // instead of matching it.
    for (unsigned int country : {999u, 0xFFFFFFFFu, 0u}) {
        auto video = KS_AnalogVideoStandard(0xABCD);
        AUDIO_STANDARD audio = 99;
        EXPECT_EQ(getVideoAndAudioStandardsForCountry(country, &video, &audio), 0);
        EXPECT_EQ(video, KS_AnalogVideoStandard(0xABCD));
        EXPECT_EQ(audio, 99u);
    }
}

TEST(Standards, CountryTableShape) {
    // 103 searched rows, then the {0, 0} end row; codes repeat only with the
    // same standard.
    EXPECT_EQ(g_country_to_video_table[103].country, 0u);
    EXPECT_EQ(g_country_to_video_table[103].standard, 0u);
    std::set<uint32_t> codes;
    for (int i = 0; i < 103; ++i) {
        const auto &row = g_country_to_video_table[i];
        ASSERT_NE(standard_name(KS_AnalogVideoStandard(row.standard)), nullptr) << i;
        // Compares the row with those before it, so a repeated code with a different standard
        // fails whichever of the two the lookup would find.
        for (int j = 0; j < i; ++j) {
            if (g_country_to_video_table[j].country == row.country) {
                EXPECT_EQ(g_country_to_video_table[j].standard, row.standard) << row.country;
            }
        }
        codes.insert(row.country);
    }
    // Four rows for code 7 add one code, hence three too many; 33 and 41 have one extra row each,
    // which leaves 98.
    EXPECT_EQ(codes.size(), 103u - 3u - 1u - 1u); // 7 four times, 33 and 41 twice
}

TEST(Standards, SleepsGoThroughTheCurrentClock) {
    platform::VirtualClock clock;
    platform::ScopedClock installed(clock);
    IOSleep(250);
    sleep_(40);
    sleep_(-5);
    // 250 and 40 add up to 290, so the negative sleep must neither add time nor take any away.
    EXPECT_EQ(clock.slept(), std::chrono::milliseconds(290));
}

} // namespace
