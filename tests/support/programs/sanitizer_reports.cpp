#include "tests/support/programs/sanitizer_reports.h"

#include <algorithm>
#include <cctype>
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

// Whether the line heads a stack: "  Write of size 8 ... by thread T3:",
// "freed by thread T0 here:", "READ of size 4 at ... thread T0", or a
// report's first line (whose stack follows it).
bool stackHeading(const std::string &line) {
    return (!line.empty() && line.back() == ':') || line.rfind("READ of size", 0) == 0 ||
           line.rfind("WRITE of size", 0) == 0 || reportStart(line) != nullptr;
}

// Whether the line is a stack frame, "    #3 ...".
bool isFrame(const std::string &line) {
    const size_t hash = line.find_first_not_of(' ');
    return hash != std::string::npos && line[hash] == '#' && hash + 1 < line.size() &&
           std::isdigit(static_cast<unsigned char>(line[hash + 1]));
}

struct Folders {
    const std::vector<std::string> &sources;
    const std::vector<std::string> &programs;
};

bool ourSource(const std::string &path, const Folders &ours) {
    const std::filesystem::path source(path);
    if (source.filename() == "main.cpp")
        return false;
    for (const auto &component : source.parent_path())
        if (std::find(ours.sources.begin(), ours.sources.end(), component.string()) !=
            ours.sources.end())
            return true;
    return false;
}

// What a frame line says of the fault's place.
enum class Frame { Skipped, Ours, Theirs };

Frame classify(const std::string &line, const Folders &ours) {
    if (line.find("libsanitizer/") != std::string::npos ||
        line.find("(libtsan.so") != std::string::npos ||
        line.find("(libasan.so") != std::string::npos ||
        line.find("(libubsan.so") != std::string::npos)
        return Frame::Skipped;
    std::istringstream words(line);
    std::string word, function;
    int index = 0;
    while (words >> word) {
        ++index;
        // "#3 function file:line (module+0x..)" or "#3 0x.. in function file:line"
        if (function.empty() && index >= 2 && word != "in" && word.rfind("0x", 0) != 0)
            function = word;
        const size_t slash = word.find('/');
        const size_t colon = word.find(':', slash == std::string::npos ? 0 : slash);
        if (word[0] == '(' || slash == std::string::npos || colon == std::string::npos)
            continue;
        const std::string path = word.substr(0, colon);
        if (path.rfind("/usr/include/", 0) == 0)
            return Frame::Skipped;
        return ourSource(path, ours) ? Frame::Ours : Frame::Theirs;
    }
    // No source: by the module it lies in.
    const size_t open = line.rfind('(');
    const size_t plus = line.find('+', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && plus != std::string::npos && function != "main") {
        const std::string module = line.substr(open + 1, plus - open - 1);
        if (std::find(ours.programs.begin(), ours.programs.end(),
                      std::filesystem::path(module).filename().string()) != ours.programs.end())
            return Frame::Ours;
    }
    return Frame::Theirs;
}

void finish(SanitizerReport &report, std::vector<SanitizerReport> &reports) {
    if (report.summary.empty())
        report.summary = report.text.substr(0, report.text.find('\n'));
    reports.push_back(std::move(report));
    report = {};
}

} // namespace

std::vector<SanitizerReport> sanitizerReports(const std::string &output,
                                              const std::vector<std::string> &ourFolders,
                                              const std::vector<std::string> &ourPrograms) {
    const Folders ours{ourFolders, ourPrograms};
    std::vector<SanitizerReport> reports;
    SanitizerReport report;
    // Open: within a report; placing: within a stack of the fault whose own
    // place is not found yet.
    bool open = false, placing = false;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (const Kind *kind = reportStart(line)) {
            if (open)
                finish(report, reports);
            open = true;
            report.kind = kind->name;
            placing = false;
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
        if (!isFrame(line)) {
            // Lines of other programs may come between a report's lines:
            // only a stack's heading starts another stack.
            if (stackHeading(line))
                placing = !madeHere(line);
            continue;
        }
        if (!placing)
            continue;
        const Frame frame = classify(line, ours);
        if (frame == Frame::Skipped)
            continue;
        report.namesOurCode = report.namesOurCode || frame == Frame::Ours;
        placing = false;
    }
    if (open)
        finish(report, reports);
    return reports;
}

} // namespace testing_support
