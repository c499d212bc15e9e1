#pragma once

// The launcher's files: the data folder of the user and, in it, the copies
// of the program bundles Portiq carries ("Tavrel.app", "Sondel.app").
//
// Only a folder that belongs to the user and that neither the group nor
// others can write is used, and a copy counts only when it, and everything
// in it, is the user's and writable by the user alone: no other user can
// have put a program there for Portiq to start. A copy is written under a
// new private name in the data folder and renamed into place once whole, so
// a half copy is never started.
//
// Main thread (the copies are made during start-up). Failures come back as
// a fault text for the log ("" for none); nothing is thrown.

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace portiq {

// The data folder's name in the user's data home.
inline constexpr const char *kDataFolderName = "ZAVRIKPalindor";

struct DataFolder {
    std::filesystem::path path; // empty when no folder could be had
    std::string fault;          // why the folder is not to be used; "" when it is
};

// The user's data home (XDG) + "ZAVRIKPalindor", made with its missing
// parents (mode 0700) when it is not there. Without a data home (neither
// XDG_DATA_HOME nor HOME), a new folder of mode 0700 made for this run
// under the temporary folder ($TMPDIR, else /tmp): never a fixed name in a
// folder that every user can write.
DataFolder makeDataFolder(uid_t user);

// "" when `folder` (followed when it is a link) is a folder that belongs to
// `user` and is writable by neither its group nor others; else what is
// wrong with it.
std::string privateFolderFault(const std::filesystem::path &folder, uid_t user);

// "" when `copy` is a bundle folder whose every entry (links not followed)
// belongs to `user` and is writable by nobody else, and whose executable
// (platform::bundleExecutablePath) is a regular file the user may run.
std::string privateBundleFault(const std::filesystem::path &copy, uid_t user);

// How a bundle is copied into the data folder; tests watch or fail it.
class BundleCopier {
public:
    virtual ~BundleCopier() = default;

    struct Result {
        std::filesystem::path copy; // the checked copy; empty when none was made
        std::string fault;          // "" when the copy was made and passed its check
    };

    // Replaces whatever is at `folder`/<the bundle's own name> ("Tavrel.app")
    // with a copy of the bundle folder `source`. The executable bits of the
    // files are kept; no copied entry is writable by group or others.
    virtual Result replaceCopy(const std::filesystem::path &source,
                               const std::filesystem::path &folder) = 0;
};

// The copies on the file system, checked for `user`.
class FileBundleCopier final : public BundleCopier {
public:
    explicit FileBundleCopier(uid_t user) : mUser(user) {}

    Result replaceCopy(const std::filesystem::path &source,
                       const std::filesystem::path &folder) override;

private:
    uid_t mUser;
};

} // namespace portiq
