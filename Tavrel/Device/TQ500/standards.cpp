/*
 * Answers questions about an analogue TV standard from constant tables: its name, picture size and
 * decoder mode, and the video and audio standards that go with a telephone country code.
 * Per-standard answers come from one table by exact match; size and mode fall back to the NTSC-M
 * row, the name does not. The country lookup chains two further tables, country to video standard
 * and then video standard to audio standard. The tables are never modified, so the lookups need no
 * lock and no order of calls. The two delay functions are separate and sleep on the platform's
 * current clock.
 */
#include "Tavrel/Device/TQ500/standards.h"

#include "Platform/app/clock.h"

#include <chrono>

namespace {

// A new enum value needs a row of this type; without one its name is null and its size and mode
// are those of NTSC-M.
struct StandardInfo {
    KS_AnalogVideoStandard value;
    const char *name;
    unsigned long width;
    STANDARD_MODE mode;
};

// Width and mode vary independently: PAL-60 pairs the 640 width of the NTSC rows with PAL-M's
// decoder mode, while PAL-M itself is 768 wide.
constexpr StandardInfo kStandards[] = {
    {KS_AnalogVideo_None, "KS_AnalogVideo_None", 640, STANDARD_MODE_NTSC},
    {KS_AnalogVideo_NTSC_M, "KS_AnalogVideo_NTSC_M", 640, STANDARD_MODE_NTSC},
    {KS_AnalogVideo_NTSC_M_J, "KS_AnalogVideo_NTSC_M_J", 640, STANDARD_MODE_NTSC},
    {KS_AnalogVideo_NTSC_433, "KS_AnalogVideo_NTSC_433", 640, STANDARD_MODE_NTSC},
    {KS_AnalogVideo_PAL_B, "KS_AnalogVideo_PAL_B", 768, STANDARD_MODE_PAL},
    {KS_AnalogVideo_PAL_D, "KS_AnalogVideo_PAL_D", 768, STANDARD_MODE_PAL},
    {KS_AnalogVideo_PAL_G, "KS_AnalogVideo_PAL_G", 768, STANDARD_MODE_PAL},
    {KS_AnalogVideo_PAL_H, "KS_AnalogVideo_PAL_H", 768, STANDARD_MODE_PAL},
    {KS_AnalogVideo_PAL_I, "KS_AnalogVideo_PAL_I", 768, STANDARD_MODE_PAL},
    {KS_AnalogVideo_PAL_M, "KS_AnalogVideo_PAL_M", 768, STANDARD_MODE_PAL_M},
    {KS_AnalogVideo_PAL_N, "KS_AnalogVideo_PAL_N", 768, STANDARD_MODE_PAL_N},
    {KS_AnalogVideo_PAL_60, "KS_AnalogVideo_PAL_60", 640, STANDARD_MODE_PAL_M},
    {KS_AnalogVideo_SECAM_B, "KS_AnalogVideo_SECAM_B", 768, STANDARD_MODE_SECAM},
    {KS_AnalogVideo_SECAM_D, "KS_AnalogVideo_SECAM_D", 768, STANDARD_MODE_SECAM},
    {KS_AnalogVideo_SECAM_G, "KS_AnalogVideo_SECAM_G", 768, STANDARD_MODE_SECAM},
    {KS_AnalogVideo_SECAM_H, "KS_AnalogVideo_SECAM_H", 768, STANDARD_MODE_SECAM},
    {KS_AnalogVideo_SECAM_K, "KS_AnalogVideo_SECAM_K", 768, STANDARD_MODE_SECAM},
    {KS_AnalogVideo_SECAM_K1, "KS_AnalogVideo_SECAM_K1", 768, STANDARD_MODE_SECAM},
    {KS_AnalogVideo_SECAM_L, "KS_AnalogVideo_SECAM_L", 768, STANDARD_MODE_SECAM},
    {KS_AnalogVideo_SECAM_L1, "KS_AnalogVideo_SECAM_L1", 768, STANDARD_MODE_SECAM},
    {KS_AnalogVideo_PAL_N_COMBO, "KS_AnalogVideo_PAL_N_COMBO", 768, STANDARD_MODE_PAL_NC},
};

constexpr unsigned long kPictureHeight = 480;
// One less than the array size, which keeps the closing {0, 0} row out of the search, so country 0
// is simply not found. It must grow with the table, or added rows are never reached.
constexpr unsigned int kCountryRows = 103;
constexpr unsigned int kJapanCountryCode = 82;
constexpr AUDIO_STANDARD kJapanAudioStandard = 7;

// Compares whole values, not bits: a mask such as 0x30 (PAL_B with PAL_D) matches no row. The
// pointer refers to the constant table and stays valid for the life of the program.
const StandardInfo *find_standard(KS_AnalogVideoStandard s) {
    for (const StandardInfo &info : kStandards) {
        if (info.value == s)
            return &info;
    }
    return nullptr;
}

const StandardInfo &standard_or_ntsc(KS_AnalogVideoStandard s) {
    const StandardInfo *info = find_standard(s);
    // The fallback is dereferenced unchecked, so the NTSC-M row must stay in kStandards.
    return info ? *info : *find_standard(KS_AnalogVideo_NTSC_M);
}

} // namespace

// Some codes recur, among them 7, 33 and 41. Their rows agree at present; because the search stops
// at the first, a change made only to a later row has no effect.
const CountryVideoStandard g_country_to_video_table[104] = {
    {1, KS_AnalogVideo_NTSC_M},    {44, KS_AnalogVideo_PAL_I},
    {49, KS_AnalogVideo_PAL_B},    {81, KS_AnalogVideo_NTSC_M_J},
    {34, KS_AnalogVideo_PAL_B},    {355, KS_AnalogVideo_PAL_B},
    {213, KS_AnalogVideo_PAL_B},   {54, KS_AnalogVideo_PAL_N},
    {374, KS_AnalogVideo_SECAM_D}, {61, KS_AnalogVideo_PAL_B},
    {43, KS_AnalogVideo_PAL_B},    {994, KS_AnalogVideo_SECAM_D},
    {973, KS_AnalogVideo_PAL_B},   {375, KS_AnalogVideo_SECAM_D},
    {32, KS_AnalogVideo_PAL_B},    {501, KS_AnalogVideo_NTSC_M},
    {591, KS_AnalogVideo_NTSC_M},  {55, KS_AnalogVideo_PAL_M},
    {673, KS_AnalogVideo_PAL_B},   {359, KS_AnalogVideo_SECAM_D},
    {2, KS_AnalogVideo_NTSC_M},    {56, KS_AnalogVideo_NTSC_M},
    {57, KS_AnalogVideo_NTSC_M},   {506, KS_AnalogVideo_NTSC_M},
    {385, KS_AnalogVideo_PAL_B},   {420, KS_AnalogVideo_PAL_D},
    {45, KS_AnalogVideo_PAL_B},    {593, KS_AnalogVideo_NTSC_M},
    {20, KS_AnalogVideo_SECAM_B},  {503, KS_AnalogVideo_NTSC_M},
    {372, KS_AnalogVideo_PAL_B},   {298, KS_AnalogVideo_PAL_B},
    {358, KS_AnalogVideo_PAL_B},   {33, KS_AnalogVideo_SECAM_L},
    {995, KS_AnalogVideo_SECAM_D}, {30, KS_AnalogVideo_PAL_B},
    {502, KS_AnalogVideo_NTSC_M},  {504, KS_AnalogVideo_NTSC_M},
    {852, KS_AnalogVideo_PAL_I},   {36, KS_AnalogVideo_PAL_B},
    {354, KS_AnalogVideo_PAL_B},   {91, KS_AnalogVideo_PAL_B},
    {62, KS_AnalogVideo_PAL_B},    {981, KS_AnalogVideo_SECAM_B},
    {964, KS_AnalogVideo_SECAM_B}, {353, KS_AnalogVideo_PAL_I},
    {972, KS_AnalogVideo_PAL_B},   {39, KS_AnalogVideo_PAL_B},
    {962, KS_AnalogVideo_PAL_B},   {7, KS_AnalogVideo_SECAM_D},
    {254, KS_AnalogVideo_PAL_B},   {965, KS_AnalogVideo_PAL_B},
    {371, KS_AnalogVideo_PAL_B},   {961, KS_AnalogVideo_PAL_B},
    {218, KS_AnalogVideo_PAL_B},   {41, KS_AnalogVideo_PAL_B},
    {370, KS_AnalogVideo_PAL_B},   {352, KS_AnalogVideo_PAL_B},
    {853, KS_AnalogVideo_PAL_I},   {389, KS_AnalogVideo_PAL_B},
    {60, KS_AnalogVideo_PAL_B},    {52, KS_AnalogVideo_NTSC_M},
    {33, KS_AnalogVideo_SECAM_L},  {212, KS_AnalogVideo_SECAM_B},
    {31, KS_AnalogVideo_PAL_B},    {64, KS_AnalogVideo_PAL_B},
    {505, KS_AnalogVideo_NTSC_M},  {47, KS_AnalogVideo_PAL_B},
    {968, KS_AnalogVideo_PAL_B},   {92, KS_AnalogVideo_PAL_B},
    {507, KS_AnalogVideo_NTSC_M},  {595, KS_AnalogVideo_PAL_N},
    {51, KS_AnalogVideo_NTSC_M},   {63, KS_AnalogVideo_NTSC_M},
    {48, KS_AnalogVideo_PAL_D},    {351, KS_AnalogVideo_PAL_B},
    {86, KS_AnalogVideo_PAL_D},    {974, KS_AnalogVideo_PAL_B},
    {40, KS_AnalogVideo_PAL_D},    {7, KS_AnalogVideo_SECAM_D},
    {966, KS_AnalogVideo_PAL_B},   {381, KS_AnalogVideo_PAL_B},
    {65, KS_AnalogVideo_PAL_B},    {421, KS_AnalogVideo_PAL_B},
    {386, KS_AnalogVideo_PAL_B},   {27, KS_AnalogVideo_PAL_I},
    {82, KS_AnalogVideo_NTSC_M},   {46, KS_AnalogVideo_PAL_B},
    {41, KS_AnalogVideo_PAL_B},    {963, KS_AnalogVideo_SECAM_B},
    {886, KS_AnalogVideo_NTSC_M},  {7, KS_AnalogVideo_SECAM_D},
    {66, KS_AnalogVideo_PAL_B},    {216, KS_AnalogVideo_SECAM_B},
    {90, KS_AnalogVideo_PAL_B},    {971, KS_AnalogVideo_PAL_B},
    {380, KS_AnalogVideo_SECAM_D}, {598, KS_AnalogVideo_PAL_N},
    {7, KS_AnalogVideo_SECAM_D},   {58, KS_AnalogVideo_NTSC_M},
    {84, KS_AnalogVideo_SECAM_D},  {967, KS_AnalogVideo_PAL_B},
    {263, KS_AnalogVideo_PAL_B},   {0, 0},
};

// Every standard used in the country table has a row here. A country given a standard without one,
// such as SECAM_K, would still be reported as found, but with audio standard 0.
const VideoAudioStandard g_video_to_audio_table[11] = {
    {KS_AnalogVideo_NTSC_M, 1},  {KS_AnalogVideo_NTSC_M_J, 2}, {KS_AnalogVideo_PAL_B, 3},
    {KS_AnalogVideo_PAL_D, 4},   {KS_AnalogVideo_PAL_G, 3},    {KS_AnalogVideo_PAL_I, 6},
    {KS_AnalogVideo_PAL_M, 1},   {KS_AnalogVideo_PAL_N, 1},    {KS_AnalogVideo_SECAM_B, 3},
    {KS_AnalogVideo_SECAM_D, 4}, {KS_AnalogVideo_SECAM_L, 5},
};

// The video reader passes the detected standard through this before comparing it with the current
// one, so a decoder that reports nothing counts as NTSC-M. Other values, even unknown ones, pass
// unchanged.
KS_AnalogVideoStandard standard_normalized(KS_AnalogVideoStandard s) {
    return s == KS_AnalogVideo_None ? KS_AnalogVideo_NTSC_M : s;
}

const char *standard_name(KS_AnalogVideoStandard s) {
    const StandardInfo *info = find_standard(s);
    return info ? info->name : nullptr;
}

// Only the width depends on the standard: PAL_B gives 768 x 480, NTSC_M 640 x 480.
void standard_resolution(KS_AnalogVideoStandard s, unsigned long *width, unsigned long *height) {
    if (width)
        *width = standard_or_ntsc(s).width;
    if (height)
        *height = kPictureHeight;
}

STANDARD_MODE standard_mode(KS_AnalogVideoStandard s) {
    return standard_or_ntsc(s).mode;
}

// Country 44, for example, finds PAL_I in the first table, which finds audio standard 6 in the
// second. Both output pointers must be valid, as they are written without a null check.
int getVideoAndAudioStandardsForCountry(unsigned int country, KS_AnalogVideoStandard *video,
                                        AUDIO_STANDARD *audio) {
    if (country == 0xFFFFFFFFu)
        return 0;
    const CountryVideoStandard *row = nullptr;
    for (unsigned int i = 0; i < kCountryRows; ++i) {
        if (g_country_to_video_table[i].country == country) {
            row = &g_country_to_video_table[i];
            break;
        }
    }
    // A row with standard 0 counts as not found, so success never comes with KS_AnalogVideo_None.
    if (!row || row->standard == 0)
        return 0;

    // Stays 0, meaning none, when the video standard has no audio row; that alone does not make
    // the call fail.
    AUDIO_STANDARD audioStandard = 0;
    if (country == kJapanCountryCode) {
        audioStandard = kJapanAudioStandard;
    } else {
        for (const VideoAudioStandard &pair : g_video_to_audio_table) {
            if (pair.video == row->standard) {
                audioStandard = pair.audio;
                break;
            }
        }
    }
    *video = static_cast<KS_AnalogVideoStandard>(row->standard);
    *audio = audioStandard;
    return 1;
}

void IOSleep(unsigned int ms) {
    platform::currentClock().sleepFor(std::chrono::milliseconds(ms));
}

// Zero and negative delays become 0 before the conversion to unsigned; otherwise -1 would turn
// into 4294967295 ms, a sleep of about 49 days.
void sleep_(long ms) {
    IOSleep(ms > 0 ? static_cast<unsigned int>(ms) : 0u);
}
