/*
 * Loads and saves the recorder's settings in the shared preference domain. Reading brings each
 * stored integer into the range of its 32-bit field, and the MP3 indices into the range of their
 * tables; writing stores the fields as they stand. Both go by the same keys, so what one writes
 * the other finds.
 */
#include "Sondel/Controller/RecorderSettings.h"

#include "Platform/app/preferences.h"
#include "Platform/app/user_data_home.h"
#include "Platform/app/user_data_manager.h"

#include <algorithm>

namespace sondel {

namespace {
// These strings find values already saved, so their spelling is fixed, "bNosieReduction" included:
// under a changed key the saved value would no longer be found.
constexpr const char *kFolderKey = "AudioRecordFolder";
constexpr const char *kTimeKey = "AudioRecordTime";
constexpr const char *kDeviceKey = "AudioDeviceName";
constexpr const char *kAmplifyKey = "AudioAmplify";
constexpr const char *kNoiseReductionKey = "bNosieReduction";
constexpr const char *kNoiseReductionLevelKey = "NosieReductionLevel";
constexpr const char *kChannelKey = "mp3Channel";
constexpr const char *kSamplerateKey = "mp3Samplerate";
constexpr const char *kBitrateKey = "mp3Bitrate";

// Clamps before narrowing: 3,000,000,000 gives 2,147,483,647, where a plain cast would give a
// negative number.
int32_t toInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}
} // namespace

// The hours do not wrap at a day: 3725 gives 1, 2 and 5, and 90000 gives 25, 0 and 0.
void RecorderSettings::setRecordTime(int64_t seconds) {
    recHour = toInt32(seconds / 3600);
    recMinute = toInt32((seconds / 60) % 60);
    recSecond = toInt32(seconds % 60);
}

std::string defaultRecordingFolder() {
    return (platform::userFolder("MUSIC", "Music") / "ZAVRIK Sondel").string();
}

int32_t clampMp3Channel(int64_t index) {
    return static_cast<int32_t>(std::clamp<int64_t>(index, 0, 1));
}

int32_t clampMp3Samplerate(int64_t index) {
    return static_cast<int32_t>(std::clamp<int64_t>(index, 0, 1));
}

// An index out of range gives the default, not the nearest end: 9 becomes 3, while clampMp3Channel
// and clampMp3Samplerate turn 9 into 1.
int32_t clampMp3Bitrate(int64_t index) {
    const auto count = static_cast<int64_t>(std::size(kMp3BitRates));
    return index >= 0 && index < count ? static_cast<int32_t>(index) : kDefaultMp3BitrateIndex;
}

RecorderSettings readRecorderSettings(const std::string &defaultFolder) {
    platform::UserDataManager data(platform::SharedSuiteName);
    const RecorderSettings defaults;
    RecorderSettings settings;
    settings.sondelFolder = data.stringKey(kFolderKey, defaultFolder);
    settings.setRecordTime(data.intergerKey(kTimeKey, 0));
    settings.audioDevicdName = data.stringKey(kDeviceKey, "");
    settings.audioAmplify = data.floatKey(kAmplifyKey, defaults.audioAmplify);
    settings.bDoNoiseReduction = toInt32(data.intergerKey(kNoiseReductionKey, 0));
    settings.noiseReductionLevel = toInt32(data.intergerKey(kNoiseReductionLevelKey, 0));
    settings.mp3Channel = clampMp3Channel(data.intergerKey(kChannelKey, defaults.mp3Channel));
    settings.mp3Samplerate =
        clampMp3Samplerate(data.intergerKey(kSamplerateKey, defaults.mp3Samplerate));
    settings.mp3Bitrate = clampMp3Bitrate(data.intergerKey(kBitrateKey, defaults.mp3Bitrate));
    return settings;
}

void writeRecorderSettings(const RecorderSettings &settings) {
    platform::UserDataManager data(platform::SharedSuiteName);
    data.setStringKey(kFolderKey, settings.sondelFolder);
    // One number for three fields: 1, 2 and 5 are saved as 3725, which setRecordTime splits again
    // on reading.
    data.setIntegerKey(kTimeKey, settings.recordTimeSeconds());
    data.setStringKey(kDeviceKey, settings.audioDevicdName);
    data.setFloatKey(kAmplifyKey, settings.audioAmplify);
    data.setIntegerKey(kNoiseReductionKey, settings.bDoNoiseReduction);
    data.setIntegerKey(kNoiseReductionLevelKey, settings.noiseReductionLevel);
    data.setIntegerKey(kChannelKey, settings.mp3Channel);
    data.setIntegerKey(kSamplerateKey, settings.mp3Samplerate);
    data.setIntegerKey(kBitrateKey, settings.mp3Bitrate);
}

void writeRecordingFolderSetting(const std::string &folder) {
    platform::UserDataManager(platform::SharedSuiteName).setStringKey(kFolderKey, folder);
}

} // namespace sondel
