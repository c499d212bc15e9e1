#pragma once

// Modes shared by the chip blocks.

// The analogue front end's signal path.
enum AFE_MODE : unsigned int {
    AFE_MODE_LOW_IF = 0,
    AFE_MODE_BASEBAND = 1, // composite and S-Video
    AFE_MODE_EUROPEAN_HIGH_IF = 2,
    AFE_MODE_US_HIGH_IF = 3,
    AFE_MODE_JAPANESE_HIGH_IF = 4,
};

// Power modes; the front end and the audio switch act on these three, any
// other value leaves the front end alone.
enum AV_MODE : unsigned int {
    AV_MODE_CHANNELS_OFF = 16,          // front-end channels off, audio switch powered down
    AV_MODE_CHANNELS_ON = 32,           // front-end channels on, audio switch powered down
    AV_MODE_CHANNELS_AND_AUDIO_ON = 48, // front-end channels and audio switch on
};
