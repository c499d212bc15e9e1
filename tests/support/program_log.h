#pragma once

// Points the program log at a temporary home for the lifetime of the
// object and reads its lines back without their time stamps. For tests that
// link the log (Tavrel/Device/TQ500/alog.h).

#include "Tavrel/Device/TQ500/alog.h"
#include "tests/support/temp_dir.h"

#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

class ProgramLogCapture {
public:
    ProgramLogCapture() { alog_reset(); }
    ~ProgramLogCapture() { alog_reset(); }
    ProgramLogCapture(const ProgramLogCapture &) = delete;
    ProgramLogCapture &operator=(const ProgramLogCapture &) = delete;

    // The messages logged so far, one per line, stamps removed.
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        std::istringstream in(readFile(mHome.path() / "Library" / "Logs" / "ZAVRIK_KTW.log"));
        for (std::string line; std::getline(in, line);) {
            // "YYYY-MM-DD HH:MM:SS " is 20 characters.
            result.push_back(line.size() >= 20 ? line.substr(20) : line);
        }
        return result;
    }

private:
    TempDir mHome;
    ScopedEnv mHomeEnv{"HOME", mHome.path().string()};
};

} // namespace testing_support
