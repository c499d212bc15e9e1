#include "Platform/app/localization.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

std::unordered_map<std::string, std::string> loadTable() {
    std::unordered_map<std::string, std::string> table;
    QFile file(QStringLiteral(":/texts/strings.json"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        table.emplace(it.key().toStdString(), it.value().toString().toStdString());
    return table;
}

const std::unordered_map<std::string, std::string> &table() {
    static const std::unordered_map<std::string, std::string> loaded = loadTable();
    return loaded;
}

std::mutex gLanguageMutex;
std::string gLanguageOverride; // guarded by gLanguageMutex

// "fr_FR.UTF-8@euro" -> "fr-FR".
std::string tagFromLocale(std::string locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    for (char &c : locale)
        if (c == '_')
            c = '-';
    return locale;
}

} // namespace

std::string localizedString(std::string_view key) {
    const auto &entries = table();
    if (auto it = entries.find(std::string(key)); it != entries.end())
        return it->second;
    return std::string(key);
}

std::string currentLanguage() {
    {
        std::lock_guard<std::mutex> lock(gLanguageMutex);
        if (!gLanguageOverride.empty())
            return gLanguageOverride;
    }
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (!value || !value[0])
            continue;
        const std::string tag = tagFromLocale(value);
        if (tag.empty() || tag == "C" || tag == "POSIX")
            return "en";
        return tag;
    }
    return "en";
}

void setLanguageOverride(std::string tag) {
    std::lock_guard<std::mutex> lock(gLanguageMutex);
    gLanguageOverride = std::move(tag);
}

} // namespace platform
