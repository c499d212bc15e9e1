#pragma once

// A device probe that answers from the test's lists and counts how often
// the TQ500 was asked for.

#include "Tavrel/Pages/DeviceDetection.h"

#include <string>
#include <vector>

namespace pages_testing {

class FakeDeviceProbe final : public tavrel::DeviceProbe {
public:
    std::vector<std::string> audioInputNames() override { return audio; }
    std::vector<std::string> videoDeviceNames() override { return video; }
    bool isTQ500Connected() override {
        ++tq500Asked;
        return tq500;
    }

    std::vector<std::string> audio;
    std::vector<std::string> video;
    bool tq500 = false;
    int tq500Asked = 0;
};

} // namespace pages_testing
