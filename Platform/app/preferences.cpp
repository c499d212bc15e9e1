#include "Platform/app/preferences.h"

#include "Platform/app/user_data_home.h"

#include <QSettings>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace platform {

namespace {

// The shortest text that reads back as the same float ("2.5", "1").
std::string textForFloat(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A number's text as the platform's number accessors read it: a leading
// number, else 0 ("12abc" is 12, "2.9" as an integer is 2).
double numberFromText(const std::string &text) {
    const char *start = text.c_str();
    char *end = nullptr;
    const double value = std::strtod(start, &end);
    return end == start || !std::isfinite(value) ? 0.0 : value;
}

int64_t integerFromText(const std::string &text) {
    const char *start = text.c_str();
    char *end = nullptr;
    errno = 0;
    const long long whole = std::strtoll(start, &end, 10);
    if (end != start && errno == 0 && *end != '.' && *end != 'e' && *end != 'E')
        return whole;
    const double value = numberFromText(text);
    constexpr double kLimit = 9.2e18; // inside int64_t's range
    return static_cast<int64_t>(std::clamp(value, -kLimit, kLimit));
}

float floatFromText(const std::string &text) {
    return static_cast<float>(numberFromText(text));
}

} // namespace

// --- MemoryPreferenceDomain ---

bool MemoryPreferenceDomain::contains(const std::string &key) const {
    return mValues.count(key) != 0;
}

std::optional<std::string> MemoryPreferenceDomain::stringForKey(const std::string &key) const {
    auto it = mValues.find(key);
    return it == mValues.end() ? std::nullopt : std::optional<std::string>(it->second);
}

int64_t MemoryPreferenceDomain::integerForKey(const std::string &key) const {
    auto it = mValues.find(key);
    return it == mValues.end() ? 0 : integerFromText(it->second);
}

float MemoryPreferenceDomain::floatForKey(const std::string &key) const {
    auto it = mValues.find(key);
    return it == mValues.end() ? 0.0f : floatFromText(it->second);
}

void MemoryPreferenceDomain::setString(const std::string &key, const std::string &value) {
    mValues[key] = value;
}

void MemoryPreferenceDomain::setInteger(const std::string &key, int64_t value) {
    mValues[key] = std::to_string(value);
}

void MemoryPreferenceDomain::setFloat(const std::string &key, float value) {
    mValues[key] = textForFloat(value);
}

void MemoryPreferenceDomain::remove(const std::string &key) {
    mValues.erase(key);
}

bool MemoryPreferenceDomain::synchronize() {
    ++mSynchronizeCount;
    return true;
}

// --- SettingsPreferenceDomain ---

struct SettingsPreferenceDomain::Settings {
    explicit Settings(const std::filesystem::path &file)
        : settings(QString::fromStdString(file.string()), QSettings::IniFormat) {}
    QSettings settings;
};

SettingsPreferenceDomain::SettingsPreferenceDomain(const std::filesystem::path &file)
    : mFile(file), mSettings(std::make_unique<Settings>(file)) {}

SettingsPreferenceDomain::~SettingsPreferenceDomain() = default;

namespace {
QString settingsKey(const std::string &key) {
    return QString::fromStdString(key);
}
} // namespace

bool SettingsPreferenceDomain::contains(const std::string &key) const {
    return mSettings->settings.contains(settingsKey(key));
}

std::optional<std::string> SettingsPreferenceDomain::stringForKey(const std::string &key) const {
    const QVariant value = mSettings->settings.value(settingsKey(key));
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

int64_t SettingsPreferenceDomain::integerForKey(const std::string &key) const {
    const std::optional<std::string> text = stringForKey(key);
    return text ? integerFromText(*text) : 0;
}

float SettingsPreferenceDomain::floatForKey(const std::string &key) const {
    const std::optional<std::string> text = stringForKey(key);
    return text ? floatFromText(*text) : 0.0f;
}

void SettingsPreferenceDomain::setString(const std::string &key, const std::string &value) {
    mSettings->settings.setValue(settingsKey(key), QString::fromStdString(value));
}

void SettingsPreferenceDomain::setInteger(const std::string &key, int64_t value) {
    setString(key, std::to_string(value));
}

void SettingsPreferenceDomain::setFloat(const std::string &key, float value) {
    setString(key, textForFloat(value));
}

void SettingsPreferenceDomain::remove(const std::string &key) {
    mSettings->settings.remove(settingsKey(key));
}

bool SettingsPreferenceDomain::synchronize() {
    mSettings->settings.sync();
    return mSettings->settings.status() == QSettings::NoError;
}

// --- Domains by name ---

std::filesystem::path preferenceFilePath(const std::string &suiteName) {
    const std::filesystem::path config = userConfigHome();
    if (config.empty() || suiteName.empty())
        return {};
    return config / (suiteName + ".conf");
}

namespace {
struct DomainRegistry {
    std::map<std::string, std::unique_ptr<PreferenceDomain>> made;
    std::map<std::string, PreferenceDomain *> installed;
};

DomainRegistry &registry() {
    static DomainRegistry domains;
    return domains;
}
} // namespace

PreferenceDomain &preferenceDomain(const std::string &suiteName) {
    DomainRegistry &domains = registry();
    if (auto it = domains.installed.find(suiteName); it != domains.installed.end())
        return *it->second;
    std::unique_ptr<PreferenceDomain> &domain = domains.made[suiteName];
    if (!domain) {
        const std::filesystem::path file = preferenceFilePath(suiteName);
        if (file.empty())
            domain = std::make_unique<MemoryPreferenceDomain>();
        else
            domain = std::make_unique<SettingsPreferenceDomain>(file);
    }
    return *domain;
}

ScopedPreferenceDomain::ScopedPreferenceDomain(std::string suiteName, PreferenceDomain &domain)
    : mName(std::move(suiteName)) {
    auto &installed = registry().installed;
    auto it = installed.find(mName);
    mPrevious = it == installed.end() ? nullptr : it->second;
    installed[mName] = &domain;
}

ScopedPreferenceDomain::~ScopedPreferenceDomain() {
    auto &installed = registry().installed;
    if (mPrevious)
        installed[mName] = mPrevious;
    else
        installed.erase(mName);
}

} // namespace platform
