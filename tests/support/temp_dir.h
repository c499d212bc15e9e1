#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return mPath; }

private:
    std::filesystem::path mPath;
};

// Sets (or with nullopt, unsets) an environment variable for the object's
// lifetime and restores the previous value.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string mName;
    std::optional<std::string> mPrevious;
};

// The whole contents of a file ("" when it cannot be read).
std::string readFile(const std::filesystem::path &path);

} // namespace testing_support
