#pragma once

// Tests against the private PulseAudio daemon of scripts/test: pactl
// commands and modules loaded for one test (waitUntil for the server's
// changes to come through).

#include "tests/support/wait_until.h"

#include <cstdio>
#include <string>

namespace testing_support {

// Runs a pactl command; its first line of output (a module index for
// load-module), or "" when it failed.
inline std::string pactl(const std::string &arguments) {
    const std::string command = "pactl " + arguments + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    char line[256] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    if (status != 0)
        return "";
    std::string text = read ? line : "ok";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A module of the test's own, unloaded when the object goes.
class LoadedModule {
public:
    explicit LoadedModule(const std::string &arguments)
        : mIndex(pactl("load-module " + arguments)) {}
    ~LoadedModule() { unload(); }
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;
    bool loaded() const { return !mIndex.empty(); }
    void unload() {
        if (!mIndex.empty())
            pactl("unload-module " + mIndex);
        mIndex.clear();
    }

private:
    std::string mIndex;
};

} // namespace testing_support
