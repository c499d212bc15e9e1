/*
 * Checks the reading of desktop entries and what is made of them: text is parsed into a
 * DesktopEntry, its Exec line is expanded into a list of arguments, and programs are looked for on
 * PATH. The tests of parsing and expansion pass strings only, while the last test makes files and
 * sets PATH. An empty optional is the answer to text without a main group, to an Exec line that
 * cannot be used and to a program that is not found.
 */
#include "Tavrel/Pages/Handoff/DesktopEntry.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using tavrel::DesktopEntry;
using tavrel::expandExec;
using tavrel::parseDesktopEntry;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using Arguments = std::vector<std::string>;

TEST(DesktopEntry, ReadsTheMainGroupOnly) {
    // As a media centre's entry has it: actions after the main group with
    // keys of the same names.
    const auto entry = parseDesktopEntry("# comment\n"
                                         "[Desktop Entry]\n"
                                         "Type = Application\n"
                                         "Name=Kodi\n"
                                         "Name[fr]=Kodi FR\n"
                                         "Name=Second\n"
                                         "Exec=kodi\n"
                                         "Icon=kodi\r\n"
                                         "NoDisplay=true\n"
                                         "Hidden=True\n"
                                         "\n"
                                         "[Desktop Action Fullscreen]\n"
                                         "Name=Open in fullscreen\n"
                                         "Exec=kodi -fs\n");
    // The entry is dereferenced from here on, so the test has to stop if nothing was parsed.
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->type, "Application");
    EXPECT_EQ(entry->name, "Kodi") << "the first Name, unlocalised";
    // The action group has an Exec of its own, "kodi -fs", which must not replace this one.
    EXPECT_EQ(entry->exec, "kodi");
    // The Icon line ends in \r\n; the carriage return is not part of the value.
    EXPECT_EQ(entry->icon, "kodi");
    EXPECT_TRUE(entry->noDisplay);
    EXPECT_FALSE(entry->hidden) << "only \"true\" is true";
    EXPECT_EQ(entry->tryExec, "");

    EXPECT_FALSE(parseDesktopEntry("[Desktop Action x]\nExec=a\n")) << "no main group";
    EXPECT_FALSE(parseDesktopEntry("Exec=a\n")) << "keys outside any group";
}

TEST(DesktopEntry, UndoesTheStringEscapes) {
    const auto entry = parseDesktopEntry(
        "[Desktop Entry]\nName=a\\sb\\tc\\nd\\re\\\\f\\xg\\\nTryExec=/opt/my\\sapp\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "a b\tc\nd\re\\f\\xg\\");
    EXPECT_EQ(entry->tryExec, "/opt/my app");
}

TEST(DesktopEntry, ExecLinesExpandByTheDesktopRules) {
    // Blanks, quotes, a semicolon, a dollar sign and backquotes: if the line were split again
    // after the file was put in, this name would fall apart into several arguments.
    const std::string file = "/rec/take 1; $HOME 'x' \"y\" (copy) `z`.mp4";
    struct Case {
        const char *what;
        std::string exec;
        std::optional<std::string> file;
        // Empty where the whole line has to be refused.
        std::optional<Arguments> expected;
    };
    const Case cases[] = {
        {"file codes", "editor %f", file, Arguments{"editor", file}},
        {"list and address codes", "a %F %u %U", file, Arguments{"a", file, file, file}},
        {"no file: the code gives no argument", "editor %f --x", std::nullopt,
         Arguments{"editor", "--x"}},
        {"inside an argument", "vlc --started-from-file bluray://%f", "/r.mp4",
         Arguments{"vlc", "--started-from-file", "bluray:///r.mp4"}},
        {"percent, name, entry file", "a 100%% %c %k", file,
         Arguments{"a", "100%", "My Editor", "/apps/e.desktop"}},
        {"icon alone", "a %i %f", "/r", Arguments{"a", "--icon", "my-icon", "/r"}},
        {"icon inside an argument dropped", "a x%i", "/r", Arguments{"a", "x"}},
        {"deprecated codes dropped", "a %d %D %n %N %v %m", file, Arguments{"a"}},
        {"quoted with escapes", R"("/opt/my app/bin" "a \"b\" \`c\` \$d \\e" "")", file,
         Arguments{"/opt/my app/bin", "a \"b\" `c` $d \\e", ""}},
        {"codes inside quotes stay text", R"(a "%f")", file, Arguments{"a", "%f"}},
        {"blanks collapse", "  a \t  b  ", file, Arguments{"a", "b"}},
        {"unknown code", "a %x", file, std::nullopt},
        {"lone percent at the end", "a %", file, std::nullopt},
        {"unclosed quote", "a \"b", file, std::nullopt},
        {"empty", "", file, std::nullopt},
        {"the program from a field", "%f", file, std::nullopt},
        {"empty program", "\"\" x", file, std::nullopt},
    };
    for (const Case &c : cases) {
        // Name, icon and entry file are what %c, %i and %k expand to.
        DesktopEntry entry;
        entry.exec = c.exec;
        entry.name = "My Editor";
        entry.icon = "my-icon";
        entry.file = "/apps/e.desktop";
        EXPECT_EQ(expandExec(entry, c.file), c.expected) << c.what;
    }
}

TEST(DesktopEntry, TellsWhetherTheExecLineTakesAFile) {
    DesktopEntry entry;
    for (const char *exec : {"a %f", "a %U", "a x%u"}) {
        entry.exec = exec;
        EXPECT_TRUE(tavrel::execTakesFile(entry)) << exec;
    }
    // In "%%f" the percent sign is escaped and the f is plain text, a code inside quotes is text
    // too, and the unknown %x spoils the last line despite its %f.
    for (const char *exec : {"kodi", "a %%f", "a \"%f\"", "a %x %f"}) {
        entry.exec = exec;
        EXPECT_FALSE(tavrel::execTakesFile(entry)) << exec;
    }
}

TEST(DesktopEntry, ProgramsAreFoundOnPathOrByTheirOwnPath) {
    TempDir folder;
    const std::filesystem::path bin = folder.path() / "bin";
    std::filesystem::create_directories(bin);
    auto makeFile = [](const std::filesystem::path &file, std::filesystem::perms perms) {
        // The unnamed stream is closed at the end of this statement, so the content is written
        // before the permissions change.
        std::ofstream(file) << "#!/bin/sh\n";
        std::filesystem::permissions(file, perms);
    };
    makeFile(bin / "editor", std::filesystem::perms::owner_all);
    makeFile(bin / "plain",
             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_directories(bin / "folder");
    // The relative folder at the front must not keep the search from reaching the real one behind
    // it.
    const ScopedEnv path("PATH", "relative:" + bin.string());

    EXPECT_EQ(tavrel::findProgram("editor"), bin / "editor");
    EXPECT_EQ(tavrel::findProgram((bin / "editor").string()), bin / "editor");
    // Existing is not enough: "plain" lacks the execute permission and "folder" is a directory. A
    // full path is held to the same rule as a name looked up on PATH.
    for (const std::string &missing :
         {std::string("plain"), std::string("folder"), std::string("none"),
          (bin / "plain").string(), std::string(""), (bin / "none").string()})
        EXPECT_FALSE(tavrel::findProgram(missing)) << missing;
}

} // namespace
