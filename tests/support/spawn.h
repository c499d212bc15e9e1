#pragma once

// Programs a test starts by argument vector, never through a shell.

#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

// This process's environment with the "NAME=value" entries set (each
// replacing an inherited NAME) and the named variables left out.
std::vector<std::string> environmentWith(const std::vector<std::string> &entries,
                                         const std::vector<std::string> &unset = {});

// Starts argv[0] (looked up on PATH when it has no slash) with the
// environment; its standard output goes to `output` when that is a
// descriptor, its standard error to /dev/null when `quiet`. The process,
// or -1 when it could not be started.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
            int output = -1, bool quiet = false);

} // namespace testing_support
