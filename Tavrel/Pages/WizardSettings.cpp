/*
 * Turns stored preferences into usable values and back. Loads pass the raw number through a pure
 * rule function, so a missing or damaged entry still gives a value in range; saves go through a
 * UserDataManager made for that one call. The folder helpers are separate from the settings
 * object: loadRecordingFolder reports only what is stored, and choosing the default or creating
 * the folder is left to the caller.
 */
#include "Tavrel/Pages/WizardSettings.h"

#include "Platform/app/preferences.h"
#include "Platform/app/string_format.h"
#include "Platform/app/user_data_home.h"
#include "Platform/app/user_data_manager.h"
#include "Tavrel/Device/TQ500/alog.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace tavrel {

int64_t recordingTimeFromStored(float stored) {
    if (!std::isfinite(stored))
        return kDefaultRecordingTime;
    const double whole = std::trunc(static_cast<double>(stored));
    if (whole < kMinRecordingTime)
        return kDefaultRecordingTime;
    return whole > kMaxRecordingTime ? kMaxRecordingTime : static_cast<int64_t>(whole);
}

float speakerVolumeFromStored(float stored) {
    // Exactly 0 is how a missing entry reads, so it selects the default; a negative value is held
    // to 0.001.
    if (!std::isfinite(stored) || stored == 0.0f)
        return kDefaultSpeakerVolume;
    return std::clamp(stored, kMinSpeakerVolume, kMaxSpeakerVolume);
}

// A low position here is a real choice, so it gives 1 where the stored rule would give 60.
int64_t recordingTimeFromSlider(double position) {
    if (!std::isfinite(position))
        return kMinRecordingTime;
    const double whole = std::trunc(position);
    if (whole < kMinRecordingTime)
        return kMinRecordingTime;
    return whole > kMaxRecordingTime ? kMaxRecordingTime : static_cast<int64_t>(whole);
}

// For example, 90 minutes gives "1:30:00".
std::string timeLabelText(int64_t minutes) {
    return platform::stringWithFormat("%d:%02d:00", static_cast<int>(minutes / 60),
                                      static_cast<int>(minutes % 60));
}

std::filesystem::path defaultRecordingFolder() {
    const std::filesystem::path videos = platform::userFolder("VIDEOS", "Videos");
    // An empty base stays empty; appending to it would give a path relative to the working
    // directory.
    return videos.empty() ? videos : videos / "Palindor";
}

bool isExistingFolder(const std::filesystem::path &path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

void createRecordingFolder(const std::filesystem::path &folder) {
    std::error_code error;
    // A failed test also reads as not existing, so creation is still tried and its error is
    // logged.
    if (folder.empty() || std::filesystem::exists(folder, error))
        return;
    std::filesystem::create_directories(folder, error);
    if (error)
        alogf("Recording folder %s did not exist and could not be created: %s", folder.c_str(),
              error.message().c_str());
    else
        alogf("Recording folder %s did not exist: created", folder.c_str());
}

int64_t WizardSettings::loadRecordingTime() const {
    return recordingTimeFromStored(mPrefs.floatForKey(kRecordingTimeKey));
}

std::string WizardSettings::loadRecordingFolder() const {
    return mPrefs.stringForKey(kRecordingFolderKey).value_or(std::string());
}

float WizardSettings::loadSpeakerVolume() const {
    return speakerVolumeFromStored(mPrefs.floatForKey(kSpeakerVolumeKey));
}

int64_t WizardSettings::loadVideoAspectRaito() const {
    return mPrefs.integerForKey(kVideoAspectRaitoKey) == 1 ? 1 : 0;
}

void WizardSettings::saveRecordTime(int64_t minutes) {
    platform::UserDataManager(mPrefs).setFloatKey(kRecordingTimeKey, static_cast<float>(minutes));
}

void WizardSettings::saveRecordFolder(const std::string &folder) {
    platform::UserDataManager(mPrefs).setStringKey(kRecordingFolderKey, folder);
}

void WizardSettings::saveSpeakerVolume(float volume) {
    // 0 is never written, because loading would take it for a missing entry and return 2.5. NaN
    // fails the comparison and is stored as 0.001 too.
    const float stored = volume > 0.0f ? std::min(volume, kMaxSpeakerVolume) : kMinSpeakerVolume;
    platform::UserDataManager(mPrefs).setFloatKey(kSpeakerVolumeKey, stored);
}

void WizardSettings::saveVideoAspectRaito(int64_t aspect) {
    platform::UserDataManager(mPrefs).setIntegerKey(kVideoAspectRaitoKey, aspect == 1 ? 1 : 0);
}

} // namespace tavrel
