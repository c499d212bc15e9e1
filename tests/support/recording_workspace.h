#pragma once

// A workspace that starts nothing: it records each request for the test to
// inspect and answers what the test set (true by default).

#include "Platform/app/workspace.h"

#include <string>
#include <vector>

namespace testing_support {

class RecordingWorkspace final : public platform::Workspace {
public:
    enum class Kind { OpenURL, OpenFile, ShowInFileBrowser, LaunchProgram };
    struct Request {
        Kind kind;
        std::string target; // the address, file or program
        std::vector<std::string> arguments;
    };

    bool openURL(const std::string &address) override { return record(Kind::OpenURL, address); }
    bool openFile(const std::filesystem::path &file) override {
        return record(Kind::OpenFile, file.string());
    }
    bool showInFileBrowser(const std::filesystem::path &file) override {
        return record(Kind::ShowInFileBrowser, file.string());
    }
    bool launchProgram(const std::filesystem::path &program,
                       const std::vector<std::string> &arguments) override {
        return record(Kind::LaunchProgram, program.string(), arguments);
    }

    std::vector<Request> requests;
    bool answer = true;

private:
    bool record(Kind kind, std::string target, std::vector<std::string> arguments = {}) {
        requests.push_back({kind, std::move(target), std::move(arguments)});
        return answer;
    }
};

} // namespace testing_support
