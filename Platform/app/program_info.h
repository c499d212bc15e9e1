#pragma once

// What the running program tells about itself (its bundle information): the
// name, the short version and the copyright notice people see, and where its
// bundle resources lie. The build's program table fills one record per
// program (the generated header "suite_programs.h"); each main() installs
// its own before anything reads it. Until then every text is empty.
//
// Set once, on the main thread, before other threads start; read anywhere.

#include <filesystem>
#include <string>

namespace platform {

struct ProgramInfo {
    std::string name;         // "Tavrel"
    std::string shortVersion; // "2.0"
    std::string copyright;
    // The bundle's resource folder, relative to the folder of the program's
    // executable ("" when the program carries no resource files).
    std::string resourcesPath;
};

const ProgramInfo &programInfo();
void setProgramInfo(ProgramInfo info);

// The running executable (/proc/self/exe); empty when it cannot be told.
std::filesystem::path executablePath();

// The program's resource folder (beside its executable, by the relative path
// of its information); an empty path when the program carries no resource
// files or its executable cannot be told.
std::filesystem::path bundleResourcesFolder();

// The bundle resource "<name>.<type>" in the program's resource folder (type
// "app" names a bundle folder); an empty path when the program has no
// resource folder or nothing of that name is there.
std::filesystem::path bundleResourcePath(const std::string &name, const std::string &type);

// The executable of a bundle folder: "Tavrel.app" holds "Tavrel".
std::filesystem::path bundleExecutablePath(const std::filesystem::path &bundle);

} // namespace platform
