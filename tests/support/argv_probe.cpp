#include "tests/support/argv_probe.h"

#include "tests/support/temp_dir.h"

#include <thread>

namespace testing_support {

std::filesystem::path argvProbeProgram() {
    return SUITE_ARGV_PROBE;
}

std::optional<std::vector<std::string>> waitForProbeArguments(const std::filesystem::path &file,
                                                              std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string contents = readFile(file);
    std::vector<std::string> arguments;
    size_t start = 0;
    for (size_t end = contents.find('\0'); end != std::string::npos;
         start = end + 1, end = contents.find('\0', start))
        arguments.push_back(contents.substr(start, end - start));
    return arguments;
}

} // namespace testing_support
