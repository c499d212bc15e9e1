#pragma once

// Collects the system log's lines (Platform/app/system_log.h) for the
// lifetime of the object instead of sending them to syslog. One at a time.

#include "Platform/app/system_log.h"

#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class SystemLogCapture {
public:
    SystemLogCapture() {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        setSystemLogProc(&collect);
    }
    ~SystemLogCapture() { setSystemLogProc(nullptr); }
    SystemLogCapture(const SystemLogCapture &) = delete;
    SystemLogCapture &operator=(const SystemLogCapture &) = delete;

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
    static void collect(const char *line) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().emplace_back(line);
    }
};

} // namespace testing_support
