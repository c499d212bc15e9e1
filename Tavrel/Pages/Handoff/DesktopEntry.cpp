/*
 * Turns desktop entry text into a DesktopEntry and its Exec line into an argument vector, and
 * finds programs on disk. An entry passes through two layers: parseDesktopEntry undoes the string
 * escapes of each value, then expand applies quoting and field codes to the resulting exec text.
 * Both expandExec and execTakesFile run that one expansion, so they agree on which lines are well
 * formed. No state is kept between calls, and every rejection is reported as nullopt or false.
 */
#include "Tavrel/Pages/Handoff/DesktopEntry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace tavrel {

namespace {

// Returns a view into the caller's text, so it copies nothing and must not outlive that text. The
// '\r' is dropped at the end only, which lets files with CRLF line ends parse.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The string escapes of the value types; an unknown escape stays as it is.
std::string unescaped(std::string_view value) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash as the last character has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[i + 1]) {
        case 's':
            text += ' ';
            break;
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        case '\\':
            text += '\\';
            break;
        default:
            text += value.substr(i, 2);
            break;
        }
        // Steps over the escaped character, so the second backslash of a pair does not begin
        // another escape.
        ++i;
    }
    return text;
}

// takesFile records that a file code was met even when no file was given, which lets execTakesFile
// test a line without one.
struct ExecExpansion {
    std::vector<std::string> arguments;
    bool takesFile = false;
};

std::optional<ExecExpansion> expand(const DesktopEntry &entry,
                                    const std::optional<std::string> &file) {
    // The escapes of the value are already undone here. Inside quotes, \\$ in the file has become
    // \$ in exec, and the loop below turns that into a plain $.
    const std::string_view exec = entry.exec;
    ExecExpansion result;
    std::string argument;
    bool inArgument = false; // an empty quoted "" is an argument too
    bool quoted = false;
    auto finish = [&] {
        if (inArgument)
            result.arguments.push_back(std::move(argument));
        // The string may have been moved from, so it is cleared before the next argument is built
        // in it.
        argument.clear();
        inArgument = false;
    };
    // Empty text does not begin an argument: without a file, a lone %f adds nothing, while
    // --open=%f still gives "--open=".
    auto append = [&](std::string_view text) {
        if (text.empty())
            return;
        argument += text;
        inArgument = true;
    };
    // A line break counts as a blank because undoing \n in the value can put one here.
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // Inside quotes '%' is an ordinary character, so field codes are replaced outside them
        // only.
        if (quoted) {
            if (c == '"') {
                // The closing quote does not end the argument, only a blank or the end of the line
                // does: a"b c"d becomes the single argument "ab cd".
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() &&
                       std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                argument += exec[++i];
            } else {
                argument += c;
            }
            continue;
        }
        if (isBlank(c)) {
            finish();
        } else if (c == '"') {
            quoted = true;
            inArgument = true;
        } else if (c != '%') {
            argument += c;
            inArgument = true;
        } else {
            if (i + 1 == exec.size())
                return std::nullopt;
            // The list stays empty until a blank closes the first argument, so the check below
            // also rejects a code joined to the program, as in player%f.
            const char code = exec[++i];
            // The program itself never comes from a field: a file named
            // like a program must not be started in its place.
            if (code != '%' && result.arguments.empty())
                return std::nullopt;
            switch (code) {
            case '%':
                append("%");
                break;
            case 'f':
            case 'F':
            case 'u':
            case 'U':
                result.takesFile = true;
                if (file)
                    append(*file);
                break;
            case 'i': {
                // %i yields two separate arguments, so it cannot be joined to other text; in x%i
                // or %ix the code is dropped.
                const bool alone = !inArgument && (i + 1 == exec.size() || isBlank(exec[i + 1]));
                if (alone && !entry.icon.empty()) {
                    result.arguments.push_back("--icon");
                    result.arguments.push_back(entry.icon);
                }
                break;
            }
            case 'c':
                append(entry.name);
                break;
            case 'k':
                append(entry.file.string());
                break;
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                break;
            default:
                return std::nullopt;
            }
        }
    }
    if (quoted)
        return std::nullopt;
    // No blank follows the last argument, so it is stored here.
    finish();
    // A quoted empty string as the first word gives an argument but no program to start, so the
    // line is rejected too.
    if (result.arguments.empty() || result.arguments.front().empty())
        return std::nullopt;
    return result;
}

// A folder with search permission also passes access() with X_OK, hence the test for a regular
// file. Symbolic links are followed by both tests.
bool isExecutableFile(const std::filesystem::path &path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text) {
    DesktopEntry entry;
    bool inMainGroup = false;
    bool seenMainGroup = false;
    struct Key {
        std::string_view name;
        std::string *text;
        bool *flag;
    };
    // Each row points at the text or the flag of the local entry that its key fills; exactly one
    // of the two pointers is set.
    const Key keys[] = {
        {"Type", &entry.type, nullptr},           {"Name", &entry.name, nullptr},
        {"Exec", &entry.exec, nullptr},           {"TryExec", &entry.tryExec, nullptr},
        {"Icon", &entry.icon, nullptr},           {"Hidden", nullptr, &entry.hidden},
        {"NoDisplay", nullptr, &entry.noDisplay},
    };
    // Each key counts once, the first time it appears.
    bool seen[std::size(keys)] = {};
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        // Without a final line break end is npos: the last line is still taken whole and the text
        // becomes empty, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (seenMainGroup)
                break; // the main group ends at the next group header
            // Groups ahead of the main one are passed over, as their keys are skipped while
            // inMainGroup is false.
            inMainGroup = line == "[Desktop Entry]";
            seenMainGroup = inMainGroup;
            continue;
        }
        const size_t equals = line.find('=');
        if (!inMainGroup || equals == std::string_view::npos)
            continue;
        // The whole key is compared, so "Name[fr]" does not match "Name" and is ignored.
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        for (size_t k = 0; k < std::size(keys); ++k) {
            if (keys[k].name != key || seen[k])
                continue;
            // A flag is set by exactly "true"; another spelling, such as "True" or "1", gives
            // false.
            seen[k] = true;
            if (keys[k].text)
                *keys[k].text = unescaped(value);
            else
                *keys[k].flag = value == "true";
        }
    }
    if (!seenMainGroup)
        return std::nullopt;
    return entry;
}

std::optional<DesktopEntry> readDesktopEntry(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream contents;
    contents << in.rdbuf();
    // The temporary text may go after this statement because the entry holds its own strings, not
    // views.
    std::optional<DesktopEntry> entry = parseDesktopEntry(contents.str());
    if (entry)
        entry->file = file;
    return entry;
}

std::optional<std::vector<std::string>> expandExec(const DesktopEntry &entry,
                                                   const std::optional<std::string> &file) {
    std::optional<ExecExpansion> expansion = expand(entry, file);
    if (!expansion)
        return std::nullopt;
    return std::move(expansion->arguments);
}

bool execTakesFile(const DesktopEntry &entry) {
    // A line that does not expand also answers false.
    const std::optional<ExecExpansion> expansion = expand(entry, std::nullopt);
    return expansion && expansion->takesFile;
}

std::optional<std::filesystem::path> findProgram(const std::string &program) {
    if (program.empty())
        return std::nullopt;
    // PATH is not consulted for a name with a slash; a relative one is taken from the current
    // folder.
    if (program.find('/') != std::string::npos) {
        if (isExecutableFile(program))
            return std::filesystem::path(program);
        return std::nullopt;
    }
    const char *variable = std::getenv("PATH");
    const std::string_view path = variable ? variable : "/usr/local/bin:/usr/bin:/bin";
    // For "/usr/bin:/bin" (13 characters) start is 0, then 9, then 14, which ends the loop.
    // Setting end to the size for the last folder is what carries start past it.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view folder = path.substr(start, end - start);
        // An empty or relative entry would mean the current folder: not taken.
        if (!folder.empty() && folder.front() == '/') {
            // The first match wins, so the order of PATH decides between programs of the same
            // name.
            const std::filesystem::path candidate = std::filesystem::path(folder) / program;
            if (isExecutableFile(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace tavrel
