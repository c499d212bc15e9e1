#pragma once

// Collects the lines of one of the layers' logs for the lifetime of the
// object, instead of letting them go where that log writes. The log is
// named by its installer, a function taking a line procedure (nullptr
// restores the log's own destination). One capture of a log at a time.

#include "Platform/app/system_log.h"

#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

using LineProc = void (*)(const char *line);

template <void (*Install)(LineProc)> class LogLineCapture {
public:
    LogLineCapture() {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        Install(&keep);
    }
    ~LogLineCapture() { Install(nullptr); }
    LogLineCapture(const LogLineCapture &) = delete;
    LogLineCapture &operator=(const LogLineCapture &) = delete;

    std::vector<std::string> linesSoFar() const {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }

private:
    static std::mutex &mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string> &lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void keep(const char *line) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().emplace_back(line);
    }
};

// The system log (Platform/app/system_log.h).
using SystemLogCapture = LogLineCapture<&setSystemLogProc>;

} // namespace testing_support
