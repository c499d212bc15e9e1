#pragma once

// Desktop entries (the ".desktop" files through which the desktop knows its
// applications): the few keys of the [Desktop Entry] group the hand-off
// needs, and the expansion of an Exec line into the argument vector that
// starts the application with a file.
//
// Plain functions; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

struct DesktopEntry {
    std::filesystem::path file; // where the entry was read from (empty for a parsed text)
    std::string type;           // "Application" for a program
    std::string name;
    std::string exec;
    std::string tryExec;
    std::string icon; // an icon name of the theme, or an absolute image path
    bool hidden = false;
    bool noDisplay = false; // left out of menus only; the application still starts
};

// The entry's keys, read from its [Desktop Entry] group with the string
// escapes (\s \n \t \r \\) undone; localised keys ("Name[fr]") and every
// other group are ignored. nullopt when the text has no such group.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text);
// The same for a file; nullopt when it cannot be read either.
std::optional<DesktopEntry> readDesktopEntry(const std::filesystem::path &file);

// The Exec line as an argument vector, the program first: arguments split
// at blanks outside double quotes (inside them \" \` \$ \\ stand for the
// character itself), and the field codes replaced: %f %F %u %U by `file`
// (nothing without one), %i by "--icon" and the icon when it stands alone
// and the entry has an icon, %c by the name, %k by the entry's file, %% by
// '%'; the deprecated %d %D %n %N %v %m are dropped. The file is inserted
// whole and never split or read for quotes. nullopt for a line the rules
// reject: empty, an unclosed quote, an unknown field code.
std::optional<std::vector<std::string>> expandExec(const DesktopEntry &entry,
                                                   const std::optional<std::string> &file);

// Whether the Exec line hands the application a file or an address.
bool execTakesFile(const DesktopEntry &entry);

// The executable a program name means: a name with a '/' must be an
// executable file itself; a bare name is looked up in the folders of PATH.
// nullopt when there is no such executable.
std::optional<std::filesystem::path> findProgram(const std::string &program);

} // namespace tavrel
