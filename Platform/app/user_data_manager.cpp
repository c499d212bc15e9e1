/*
 * Getters and setters work straight on the domain, with no cache here, and every change is
 * followed by synchronize(), whose result is not passed on.
 */
#include "Platform/app/user_data_manager.h"

namespace platform {

UserDataManager::UserDataManager(const std::string &suiteName)
    : mPrefs(&preferenceDomain(suiteName)) {}

std::string UserDataManager::stringKey(const std::string &key, const std::string &defaultValue) {
    // Asks for presence, not for a value, so a stored empty text is returned as it is and not
    // replaced by the default.
    if (mPrefs->contains(key))
        return mPrefs->stringForKey(key).value_or(std::string());
    mPrefs->setString(key, defaultValue);
    mPrefs->synchronize();
    return defaultValue;
}

// A default above the signed range wraps: the largest uint64_t is stored and returned as -1, the
// same value later reads give.
int64_t UserDataManager::intergerKey(const std::string &key, uint64_t defaultValue) {
    if (mPrefs->contains(key))
        return mPrefs->integerForKey(key);
    // The default is handed over unsigned and kept as the platform integer.
    const int64_t value = static_cast<int64_t>(defaultValue);
    mPrefs->setInteger(key, value);
    mPrefs->synchronize();
    return value;
}

float UserDataManager::floatKey(const std::string &key, float defaultValue) {
    // A stored 0, or a text that reads as 0, also counts as present and wins over the default.
    if (mPrefs->contains(key))
        return mPrefs->floatForKey(key);
    mPrefs->setFloat(key, defaultValue);
    mPrefs->synchronize();
    return defaultValue;
}

void UserDataManager::setStringKey(const std::string &key, const std::string &value) {
    mPrefs->setString(key, value);
    mPrefs->synchronize();
}

void UserDataManager::setIntegerKey(const std::string &key, int64_t value) {
    mPrefs->setInteger(key, value);
    mPrefs->synchronize();
}

void UserDataManager::setFloatKey(const std::string &key, float value) {
    mPrefs->setFloat(key, value);
    mPrefs->synchronize();
}

} // namespace platform
