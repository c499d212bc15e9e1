#pragma once

// The sanitizer reports in what a program wrote to its standard error
// (ProgramOptions::errorOutput): ThreadSanitizer warnings, AddressSanitizer
// and LeakSanitizer errors and UndefinedBehaviorSanitizer runtime errors,
// each with the place it names.
//
// A report names our code when one of the top frames of a stack that shows
// where the fault happened (an access, a free, a use; not where a thread,
// a mutex or a heap block was made) lies in one of our source folders: a
// race deep inside Qt that our paint event merely called into names Qt, a
// race in our function that a library header's inline code performs names
// us. The programs' main() is in every main-thread stack and is never
// counted.
//
// Plain functions; any thread.

#include <string>
#include <vector>

namespace testing_support {

struct SanitizerReport {
    std::string kind;    // "ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error"
    std::string summary; // its SUMMARY line, or its first line
    std::string text;    // the whole report
    bool namesOurCode = false;
};

// How many frames from the top of a stack count as the fault's own place.
inline constexpr int kOwnPlaceFrames = 4;

// The reports in `output`. A frame is ours when its source path has one of
// `ourFolders` as a path component ("Tavrel" matches ".../Tavrel/Pages/x.cpp"
// and "../../Tavrel/x.cpp", not "/usr/include/...") and is not a main.cpp.
std::vector<SanitizerReport> sanitizerReports(const std::string &output,
                                              const std::vector<std::string> &ourFolders = {
                                                  "Tavrel", "Sondel", "Launcher", "Platform"});

} // namespace testing_support
