/*
 * Starts a program through posix_spawnp from C++ string vectors, with environmentWith supplying
 * the variables and spawn turning both lists into the null-terminated pointer arrays the C call
 * takes. spawn does not wait for the process, so the caller has to reap the pid it gets.
 */
#include "tests/support/spawn.h"

#include <algorithm>
#include <fcntl.h>
#include <spawn.h>

extern char **environ;

namespace testing_support {

namespace {

std::string nameOf(const std::string &entry) {
    return entry.substr(0, entry.find('='));
}

// The result points into the strings' own buffers, so `strings` must outlive it unchanged.
std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> result;
    for (std::string &each : strings)
        result.push_back(each.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

std::vector<std::string> environmentWith(const std::vector<std::string> &entries,
                                         const std::vector<std::string> &unset) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string name = nameOf(*entry);
        // Only names are compared: an entry "LANG=C" drops an inherited "LANG=en". A name in both
        // lists ends up set, because `unset` filters inherited variables only.
        const auto named = [&](const std::string &each) { return nameOf(each) == name; };
        if (std::none_of(entries.begin(), entries.end(), named) &&
            std::find(unset.begin(), unset.end(), name) == unset.end())
            environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), entries.begin(), entries.end());
    return environment;
}

// argv needs at least one element, the program itself.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
            int output, bool quiet) {
    std::vector<std::string> arguments = argv, variables = environment;
    std::vector<char *> argp = pointers(arguments), envp = pointers(variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // The error number is the return value, not errno, so 0 means started.
    const int failed = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

} // namespace testing_support
