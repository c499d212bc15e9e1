#pragma once

// The sanitizer reports in what a program wrote to its standard error
// (ProgramOptions::errorOutput): ThreadSanitizer warnings, AddressSanitizer
// and LeakSanitizer errors and UndefinedBehaviorSanitizer runtime errors,
// each with the place it names.
//
// A report names our code when a stack that shows where the fault
// happened (an access, a free, a use; not where a thread, a mutex or a
// heap block was made) has its own place in one of our source folders: its
// first frame that is neither the sanitizer's runtime nor inline code of a
// system header (/usr/include). A race inside Qt that our paint event
// merely called into names Qt; a race that a library header's inline code
// performs in our function names us. The programs' main() is in every
// main-thread stack and is never counted.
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

// The reports in `output`. A frame is ours when its source path has one of
// `ourFolders` as a path component ("Tavrel" matches ".../Tavrel/Pages/x.cpp"
// and "../../Tavrel/x.cpp") and is not a main.cpp, or, without a source
// path, when it lies in one of `ourPrograms` ("(portiq+0x1234)") and is not
// main.
std::vector<SanitizerReport> sanitizerReports(
    const std::string &output,
    const std::vector<std::string> &ourFolders = {"Tavrel", "Sondel", "Launcher", "Platform"},
    const std::vector<std::string> &ourPrograms = {"portiq", "Tavrel", "Sondel"});

} // namespace testing_support
