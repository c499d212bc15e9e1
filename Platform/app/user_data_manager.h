#pragma once

// Sondel's settings wrapper over a preference domain: typed getters that
// store the default and write the domain out when the key holds nothing,
// and typed setters that write it out at once. Made for one load or one
// save and dropped. Main thread only, like its domain.

#include "Platform/app/preferences.h"

#include <cstdint>
#include <string>

namespace platform {

class UserDataManager {
public:
    // The process's domain of that name (preferenceDomain()).
    explicit UserDataManager(const std::string &suiteName);
    // A domain the caller keeps alive for the manager's lifetime.
    explicit UserDataManager(PreferenceDomain &prefs) : mPrefs(&prefs) {}

    PreferenceDomain &prefs() const { return *mPrefs; }
    void setPrefs(PreferenceDomain &prefs) { mPrefs = &prefs; }

    std::string stringKey(const std::string &key, const std::string &defaultValue);
    // (The name is the settings layer's own, spelling included.)
    int64_t intergerKey(const std::string &key, uint64_t defaultValue);
    float floatKey(const std::string &key, float defaultValue);

    void setStringKey(const std::string &key, const std::string &value);
    void setIntegerKey(const std::string &key, int64_t value);
    void setFloatKey(const std::string &key, float value);

private:
    PreferenceDomain *mPrefs;
};

} // namespace platform
