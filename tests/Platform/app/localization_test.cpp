/*
 * Checks that a key without a text is shown as itself, and how the current language follows from
 * the locale variables, which each case sets for its own scope.
 */
#include "Platform/app/localization.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using testing_support::ScopedEnv;

TEST(Localization, AKeyWithoutATextShowsTheKey) {
    // This test program compiles in no key table.
    EXPECT_EQ(platform::localizedString("MSG_EXIT"), "MSG_EXIT");
    EXPECT_EQ(platform::localizedString(""), "");
}

TEST(Localization, LanguageComesFromTheLocaleUnlessOverridden) {
    // Underscores become hyphens, and encoding and modifier are dropped: de_CH.UTF-8@euro gives
    // de-CH. LC_ALL wins over LANG.
    struct Case {
        const char *lcAll;
        const char *lang;
        const char *expected;
    } cases[] = {
        {nullptr, "fr_FR.UTF-8", "fr-FR"},
        {"de_CH.UTF-8@euro", "fr_FR", "de-CH"},
        {nullptr, "C", "en"},
        {nullptr, "POSIX", "en"},
        {nullptr, nullptr, "en"},
        {"", "pt_BR", "pt-BR"},
    };
    // Unset throughout, so that a value from the surrounding shell cannot decide a case.
    ScopedEnv messages("LC_MESSAGES", std::nullopt);
    for (const Case &c : cases) {
        ScopedEnv all("LC_ALL", c.lcAll ? std::optional<std::string>(c.lcAll) : std::nullopt);
        ScopedEnv lang("LANG", c.lang ? std::optional<std::string>(c.lang) : std::nullopt);
        EXPECT_EQ(platform::currentLanguage(), c.expected) << (c.lang ? c.lang : "(none)");
    }
    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    platform::setLanguageOverride("es");
    EXPECT_EQ(platform::currentLanguage(), "es");
    // Taking the override back lets LANG decide again.
    platform::setLanguageOverride("");
    EXPECT_EQ(platform::currentLanguage(), "fr-FR");
}
