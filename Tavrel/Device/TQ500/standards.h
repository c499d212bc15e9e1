#pragma once

// Analogue TV standards as the bit values of the kernel-streaming media
// header's KS_AnalogVideoStandard, with their names, picture sizes, the video
// decoder's mode and the TV audio standard per country.

#include <cstdint>

enum KS_AnalogVideoStandard : uint32_t {
    KS_AnalogVideo_None = 0x000000,
    KS_AnalogVideo_NTSC_M = 0x000001,
    KS_AnalogVideo_NTSC_M_J = 0x000002,
    KS_AnalogVideo_NTSC_433 = 0x000004,
    KS_AnalogVideo_PAL_B = 0x000010,
    KS_AnalogVideo_PAL_D = 0x000020,
    KS_AnalogVideo_PAL_G = 0x000040,
    KS_AnalogVideo_PAL_H = 0x000080,
    KS_AnalogVideo_PAL_I = 0x000100,
    KS_AnalogVideo_PAL_M = 0x000200,
    KS_AnalogVideo_PAL_N = 0x000400,
    KS_AnalogVideo_PAL_60 = 0x000800,
    KS_AnalogVideo_SECAM_B = 0x001000,
    KS_AnalogVideo_SECAM_D = 0x002000,
    KS_AnalogVideo_SECAM_G = 0x004000,
    KS_AnalogVideo_SECAM_H = 0x008000,
    KS_AnalogVideo_SECAM_K = 0x010000,
    KS_AnalogVideo_SECAM_K1 = 0x020000,
    KS_AnalogVideo_SECAM_L = 0x040000,
    KS_AnalogVideo_SECAM_L1 = 0x080000,
    KS_AnalogVideo_PAL_N_COMBO = 0x100000,
};

// The video decoder's mode.
enum STANDARD_MODE : int {
    STANDARD_MODE_PAL = 0, // PAL B/D/G/H/I
    STANDARD_MODE_NTSC = 1,
    STANDARD_MODE_SECAM = 2,
    STANDARD_MODE_PAL_M = 3, // PAL-M and PAL-60
    STANDARD_MODE_PAL_N = 4,
    STANDARD_MODE_PAL_NC = 5, // PAL-N combination
};

// The TV audio processor's sound standard, 1 to 7; 0 means none.
using AUDIO_STANDARD = unsigned int;

struct CountryVideoStandard {
    uint32_t country; // telephone country code
    uint32_t standard;
};

struct VideoAudioStandard {
    uint32_t video;
    AUDIO_STANDARD audio;
};

// 103 rows searched in order (first match wins), then one {0, 0} row that
// is not searched.
extern const CountryVideoStandard g_country_to_video_table[104];
extern const VideoAudioStandard g_video_to_audio_table[11];

// s, except 0 (no standard), which becomes NTSC-M.
KS_AnalogVideoStandard standard_normalized(KS_AnalogVideoStandard s);

// The standard's name for the log, or nullptr for a value outside the table.
const char *standard_name(KS_AnalogVideoStandard s);

// The nominal picture size; either pointer may be null. A value outside the
// table answers as NTSC does (640 x 480).
void standard_resolution(KS_AnalogVideoStandard s, unsigned long *width, unsigned long *height);

// The decoder mode; a value outside the table answers as NTSC does.
STANDARD_MODE standard_mode(KS_AnalogVideoStandard s);

// 1 with both outputs stored when the country is found with a standard,
// 0 with the outputs untouched otherwise.
int getVideoAndAudioStandardsForCountry(unsigned int country, KS_AnalogVideoStandard *video,
                                        AUDIO_STANDARD *audio);

// Millisecond delays of the chip sequences. They go through the current
// platform clock, so tests run them on virtual time.
void IOSleep(unsigned int ms);
void sleep_(long ms);
