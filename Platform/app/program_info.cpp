/*
 * Keeps the one program record and derives bundle paths from it and from the executable's
 * location, with an empty path as the answer for failure at every step.
 */
#include "Platform/app/program_info.h"

#include <system_error>

namespace platform {

namespace {
// programInfo() hands out a reference to this record, so a later setProgramInfo() changes what its
// holders see.
ProgramInfo &installedInfo() {
    static ProgramInfo info;
    return info;
}
} // namespace

const ProgramInfo &programInfo() {
    return installedInfo();
}

void setProgramInfo(ProgramInfo info) {
    installedInfo() = std::move(info);
}

std::filesystem::path executablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::filesystem::path bundleResourcesFolder() {
    const std::string &relative = programInfo().resourcesPath;
    const std::filesystem::path executable = executablePath();
    if (relative.empty() || executable.empty())
        return {};
    // By text alone: "/opt/t/bin/Tavrel" with "../share" gives "/opt/t/share"; symbolic links in
    // the folders are not resolved.
    return (executable.parent_path() / relative).lexically_normal();
}

std::filesystem::path bundleResourcePath(const std::string &name, const std::string &type) {
    const std::filesystem::path folder = bundleResourcesFolder();
    if (folder.empty() || name.empty())
        return {};
    const std::string file = type.empty() ? name : name + "." + type;
    const std::filesystem::path path = folder / file;
    std::error_code error;
    return std::filesystem::exists(path, error) ? path : std::filesystem::path();
}

std::filesystem::path bundleExecutablePath(const std::filesystem::path &bundle) {
    std::filesystem::path folder = bundle;
    if (!folder.has_filename())
        folder = folder.parent_path(); // "Tavrel.app/"
    // The stem drops the last extension, so "Tavrel.app" leads to "Tavrel.app/Tavrel".
    return folder / folder.stem();
}

} // namespace platform
