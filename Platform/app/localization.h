#pragma once

// The program's user-visible texts, looked up by key in the key table
// compiled into the program (a JSON object of key -> UTF-8 text at the
// resource ":/texts/strings.json"). A key the table lacks, or a program
// with no table, gives the key itself, so nothing is ever shown blank.
//
// The table is read once, on first use; any thread after that.

#include <string>
#include <string_view>

namespace platform {

std::string localizedString(std::string_view key);

// The user's language as a tag such as "en", "fr-FR" or "pt-BR": the
// override when one is set, else the locale (LC_ALL, LC_MESSAGES, LANG, in
// that order; "C" and "POSIX" count as "en").
std::string currentLanguage();

// Sets the language reported by currentLanguage(); an empty tag goes back
// to the locale. For tests and for a user's explicit choice.
void setLanguageOverride(std::string tag);

} // namespace platform
