#pragma once

// Preference domains: named sets of typed values that outlive the program.
// Tavrel and Sondel keep theirs in one domain, SharedSuiteName, each under
// keys of its own. A domain lives in a file under the user's config folder
// ($XDG_CONFIG_HOME, else ~/.config), "<suite name>.conf"; two programs that
// write it at once each keep their own keys (the file is merged under a lock
// when it is written).
//
// Values are kept as text: a number stored is read back by the string
// accessor as its text, and a text that is no number reads as 0 through the
// number accessors, as a domain answers for a value of another type.
//
// Main thread only (the programs' settings are read and written there).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The domain of Tavrel's standard preferences, which Sondel opens by name.
inline constexpr const char *SharedSuiteName = "ZAVRIKPalindor";

class PreferenceDomain {
public:
    virtual ~PreferenceDomain() = default;

    // True when the domain holds a value of any type for the key.
    virtual bool contains(const std::string &key) const = 0;
    // nullopt when the key holds nothing.
    virtual std::optional<std::string> stringForKey(const std::string &key) const = 0;
    // 0 when the key holds nothing or no number.
    virtual int64_t integerForKey(const std::string &key) const = 0;
    virtual float floatForKey(const std::string &key) const = 0;

    // Change the value in memory; synchronize() makes it last.
    virtual void setString(const std::string &key, const std::string &value) = 0;
    virtual void setInteger(const std::string &key, int64_t value) = 0;
    virtual void setFloat(const std::string &key, float value) = 0;
    virtual void remove(const std::string &key) = 0;

    // Writes the changes to the file and takes in what other programs wrote
    // meanwhile. False when the file could not be written (the values stay
    // in memory for the rest of the run).
    virtual bool synchronize() = 0;
};

// A domain in memory only: the domain of a program that has no config
// folder, and the domain tests give the page logic. synchronize() succeeds.
class MemoryPreferenceDomain final : public PreferenceDomain {
public:
    bool contains(const std::string &key) const override;
    std::optional<std::string> stringForKey(const std::string &key) const override;
    int64_t integerForKey(const std::string &key) const override;
    float floatForKey(const std::string &key) const override;
    void setString(const std::string &key, const std::string &value) override;
    void setInteger(const std::string &key, int64_t value) override;
    void setFloat(const std::string &key, float value) override;
    void remove(const std::string &key) override;
    bool synchronize() override;

    // How many times synchronize() was called (tests).
    int synchronizeCount() const { return mSynchronizeCount; }

private:
    std::map<std::string, std::string> mValues;
    int mSynchronizeCount = 0;
};

// A domain in a settings file at an explicit path (the file need not exist
// yet; its folder is made when it is first written).
class SettingsPreferenceDomain final : public PreferenceDomain {
public:
    explicit SettingsPreferenceDomain(const std::filesystem::path &file);
    ~SettingsPreferenceDomain() override;

    const std::filesystem::path &file() const { return mFile; }

    bool contains(const std::string &key) const override;
    std::optional<std::string> stringForKey(const std::string &key) const override;
    int64_t integerForKey(const std::string &key) const override;
    float floatForKey(const std::string &key) const override;
    void setString(const std::string &key, const std::string &value) override;
    void setInteger(const std::string &key, int64_t value) override;
    void setFloat(const std::string &key, float value) override;
    void remove(const std::string &key) override;
    bool synchronize() override;

private:
    struct Settings;
    std::filesystem::path mFile;
    std::unique_ptr<Settings> mSettings;
};

// Where the domain of that name lives: "<name>.conf" in userConfigHome();
// empty without a config folder.
std::filesystem::path preferenceFilePath(const std::string &suiteName);

// The process's domain of that name: a settings file at
// preferenceFilePath(suiteName), made on first use and kept until the
// process ends (a memory domain when there is no config folder), unless one
// was installed for the name.
PreferenceDomain &preferenceDomain(const std::string &suiteName);

// Installs a domain under a name for the object's lifetime (tests of code
// that opens its domain by name). The domain must outlive the object.
class ScopedPreferenceDomain {
public:
    ScopedPreferenceDomain(std::string suiteName, PreferenceDomain &domain);
    ~ScopedPreferenceDomain();
    ScopedPreferenceDomain(const ScopedPreferenceDomain &) = delete;
    ScopedPreferenceDomain &operator=(const ScopedPreferenceDomain &) = delete;

private:
    std::string mName;
    PreferenceDomain *mPrevious;
};

} // namespace platform
