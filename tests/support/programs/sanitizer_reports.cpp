#include "tests/support/programs/sanitizer_reports.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace testing_support {

namespace {

struct Kind {
    const char *marker;
    const char *name;
};

const Kind kKinds[] = {
    {"WARNING: ThreadSanitizer:", "ThreadSanitizer"},
    {"ERROR: AddressSanitizer:", "AddressSanitizer"},
    {"ERROR: LeakSanitizer:", "LeakSanitizer"},
    {": runtime error: ", "runtime error"},
};

const Kind *reportStart(const std::string &line) {
    for (const Kind &kind : kKinds)
        if (line.find(kind.marker) != std::string::npos)
            return &kind;
    return nullptr;
}

// Stacks of where something was made, not where the fault happened.
bool madeHere(const std::string &header) {
    static const char *const kMade[] = {"Location is", "Thread T", "Mutex M",
                                        "previously allocated", "allocated by"};
    const std::string trimmed =
        header.substr(std::min(header.find_first_not_of(' '), header.size()));
    return std::any_of(std::begin(kMade), std::end(kMade),
                       [&](const char *made) { return trimmed.rfind(made, 0) == 0; });
}

// The frame's number in "    #3 ...", or -1 for a line that is no frame.
int frameNumber(const std::string &line) {
    const size_t hash = line.find_first_not_of(' ');
    if (hash == std::string::npos || line[hash] != '#' || hash + 1 >= line.size() ||
        !std::isdigit(static_cast<unsigned char>(line[hash + 1])))
        return -1;
    return std::atoi(line.c_str() + hash + 1);
}

bool ourSource(const std::string &path, const std::vector<std::string> &ourFolders) {
    if (path.rfind("/usr/", 0) == 0)
        return false;
    const std::filesystem::path source(path);
    if (source.filename() == "main.cpp")
        return false;
    for (const auto &component : source.parent_path())
        if (std::find(ourFolders.begin(), ourFolders.end(), component.string()) != ourFolders.end())
            return true;
    return false;
}

// Whether the frame's source file (the word with a slash and a ":line")
// is ours.
bool ourFrame(const std::string &line, const std::vector<std::string> &ourFolders) {
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        const size_t slash = word.find('/');
        const size_t colon = word.find(':', slash == std::string::npos ? 0 : slash);
        if (slash == std::string::npos || colon == std::string::npos)
            continue;
        const size_t start = word[0] == '(' ? 1 : 0;
        if (ourSource(word.substr(start, colon - start), ourFolders))
            return true;
    }
    return false;
}

void finish(SanitizerReport &report, std::vector<SanitizerReport> &reports) {
    if (report.summary.empty())
        report.summary = report.text.substr(0, report.text.find('\n'));
    reports.push_back(std::move(report));
    report = {};
}

} // namespace

std::vector<SanitizerReport> sanitizerReports(const std::string &output,
                                              const std::vector<std::string> &ourFolders) {
    std::vector<SanitizerReport> reports;
    SanitizerReport report;
    bool open = false, countedStack = true;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (const Kind *kind = reportStart(line)) {
            if (open)
                finish(report, reports);
            open = true;
            report.kind = kind->name;
            countedStack = true;
        }
        if (!open)
            continue;
        report.text += line + '\n';
        if (line.rfind("SUMMARY: ", 0) == 0) {
            report.summary = line;
            finish(report, reports);
            open = false;
            continue;
        }
        const int frame = frameNumber(line);
        if (frame < 0) {
            if (!line.empty())
                countedStack = !madeHere(line);
        } else if (countedStack && frame < kOwnPlaceFrames && ourFrame(line, ourFolders)) {
            report.namesOurCode = true;
        }
    }
    if (open)
        finish(report, reports);
    return reports;
}

} // namespace testing_support
