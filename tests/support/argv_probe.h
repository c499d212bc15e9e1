#pragma once

// The argument probe (tests/support/argv_probe): a program that writes the
// arguments it was started with to the file ARGV_PROBE_OUT names.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// The probe program.
std::filesystem::path argvProbeProgram();

// The arguments a probe wrote to `file`, once it is there; nullopt when no
// probe wrote it within the timeout.
std::optional<std::vector<std::string>>
waitForProbeArguments(const std::filesystem::path &file,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace testing_support
