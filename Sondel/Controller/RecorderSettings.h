#pragma once

// The recorder's nine settings, kept in the shared preference domain under
// keys of their own, and the tables the MP3 setting indices choose from.
//
// Main thread (the preference domain's).

#include <cstdint>
#include <string>

namespace sondel {

// A time limit of 00:00:00 records up to a day.
inline constexpr int32_t kDayLimitSeconds = 86400;

struct RecorderSettings {
    std::string sondelFolder; // "AudioRecordFolder"
    int32_t recHour = 0;      // "AudioRecordTime" = the three in seconds
    int32_t recMinute = 0;
    int32_t recSecond = 0;
    std::string audioDevicdName;     // "AudioDeviceName": the input in use
    float audioAmplify = 1.0f;       // "AudioAmplify": input gain, 0 to 5
    int32_t bDoNoiseReduction = 0;   // "bNosieReduction"
    int32_t noiseReductionLevel = 0; // "NosieReductionLevel", -10 to 10
    int32_t mp3Channel = 1;          // "mp3Channel": 0 mono, 1 two channels
    int32_t mp3Samplerate = 1;       // "mp3Samplerate": 0 44,100 Hz, 1 48,000 Hz
    int32_t mp3Bitrate = 3;          // "mp3Bitrate": index of kMp3BitRates

    // The three time fields in seconds.
    int32_t recordTimeSeconds() const { return recHour * 3600 + recMinute * 60 + recSecond; }
    void setRecordTime(int64_t seconds);
};

// The default recording folder: the user's music folder with
// "ZAVRIK Sondel" in it.
std::string defaultRecordingFolder();

// Reads the nine settings, each stored with its default when missing. The
// MP3 indices are kept within their tables (a bit-rate index outside them
// becomes the default 3). The folder is left as stored (the caller checks
// it).
RecorderSettings readRecorderSettings(const std::string &defaultFolder);
// Writes the nine settings in the order above.
void writeRecorderSettings(const RecorderSettings &settings);
// Writes the folder setting alone.
void writeRecordingFolderSetting(const std::string &folder);

inline constexpr int32_t kMp3BitRates[9] = {64, 96, 112, 128, 160, 192, 224, 256, 320};
inline constexpr int32_t kDefaultMp3BitrateIndex = 3;

int32_t clampMp3Channel(int64_t index);
int32_t clampMp3Samplerate(int64_t index);
int32_t clampMp3Bitrate(int64_t index);

// The encoder's parameters for the indices.
inline int32_t mp3ChannelCount(int32_t index) {
    return index == 0 ? 1 : 2;
}
inline int32_t mp3SampleRate(int32_t index) {
    return index == 0 ? 44100 : 48000;
}
inline int32_t mp3BitRate(int32_t index) {
    return kMp3BitRates[clampMp3Bitrate(index)];
}

} // namespace sondel
