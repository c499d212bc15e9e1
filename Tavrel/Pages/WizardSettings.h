#pragma once

// The wizard's settings in the shared preference domain (SharedSuiteName,
// which Sondel opens too, with keys of its own), and the rules by which
// they are read back:
//
// | key              | stored  | meaning                        | read as                  |
// |------------------|---------|--------------------------------|--------------------------|
// | RecordingTime    | float   | time limit, whole minutes      | truncated; below 1 (none |
// |                  |         |                                | too) or not finite: 60;  |
// |                  |         |                                | above 360: 360           |
// | RecordingFolder  | text    | recording folder               | none or empty: the       |
// |                  |         |                                | default folder (not      |
// |                  |         |                                | stored)                  |
// | SpeakerVolume    | float   | monitoring volume, 0.001 to 5  | 0 (none too) or not      |
// |                  |         |                                | finite: 2.5; else held   |
// |                  |         |                                | to 0.001 ... 5           |
// | VideoAspectRaito | integer | 0 picture 4:3, 1 picture 16:9  | 1 is 16:9, else 4:3      |
//
// Stored values are held to their ranges on the way in, since the time
// limit and the volume go straight into a recording. Every store writes the
// domain out at once (the wizard may end the process right after).
//
// Main thread, like the domain. The domain is not owned.

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {
class PreferenceDomain;
}

namespace tavrel {

inline constexpr const char *kRecordingTimeKey = "RecordingTime";
inline constexpr const char *kRecordingFolderKey = "RecordingFolder";
inline constexpr const char *kSpeakerVolumeKey = "SpeakerVolume";
// (The key's spelling is the stored one.)
inline constexpr const char *kVideoAspectRaitoKey = "VideoAspectRaito";

inline constexpr int64_t kDefaultRecordingTime = 60;
inline constexpr int64_t kMinRecordingTime = 1;
inline constexpr int64_t kMaxRecordingTime = 360;
inline constexpr float kDefaultSpeakerVolume = 2.5f;
inline constexpr float kMinSpeakerVolume = 0.001f;
inline constexpr float kMaxSpeakerVolume = 5.0f;

// The rules of the table above, for a value as the domain reads it.
int64_t recordingTimeFromStored(float stored);
float speakerVolumeFromStored(float stored);

// The time limit a position of the time slider gives: truncated toward
// zero, at least 1, at most 360.
int64_t recordingTimeFromSlider(double position);

// The time limit as the page shows it: "%d:%02d:00", hours and minutes.
std::string timeLabelText(int64_t minutes);

// The default recording folder: the user's videos folder (XDG user-dirs
// "VIDEOS", else ~/Videos) plus "Palindor"; empty when the user's home
// cannot be told.
std::filesystem::path defaultRecordingFolder();

// True for an existing folder (a link to one counts).
bool isExistingFolder(const std::filesystem::path &path);

// Makes the recording folder with its parents when it does not exist, and
// logs that it did not (a folder under a mount point that is not mounted
// would otherwise fill the system disk unnoticed) and whether it could be
// made. Nothing is done for an existing folder or an empty path.
void createRecordingFolder(const std::filesystem::path &folder);

class WizardSettings {
public:
    explicit WizardSettings(platform::PreferenceDomain &prefs) : mPrefs(prefs) {}

    int64_t loadRecordingTime() const;
    // The stored folder; empty when none is stored.
    std::string loadRecordingFolder() const;
    float loadSpeakerVolume() const;
    // 0 (4:3) or 1 (16:9).
    int64_t loadVideoAspectRaito() const;

    void saveRecordTime(int64_t minutes);
    void saveRecordFolder(const std::string &folder);
    // A volume at or below 0 is stored as 0.001, one above 5 as 5.
    void saveSpeakerVolume(float volume);
    // 1 for 16:9; anything else is stored as 0.
    void saveVideoAspectRaito(int64_t aspect);

private:
    platform::PreferenceDomain &mPrefs;
};

} // namespace tavrel
