/*
 * Runs the device detection against a fake probe whose sound inputs, video devices and TQ500 flag
 * are set for each case. Three results are checked together: whether a device was found, which
 * model number was written, and whether the probe was asked about the TQ500. The table as a whole
 * fixes the order of the decisions: sound inputs first, then video devices, and the TQ500 only
 * when no sound input matched.
 */
#include "Tavrel/Pages/DeviceDetection.h"

#include "tests/Tavrel/Pages/page_fakes.h"

#include <gtest/gtest.h>

namespace {

using pages_testing::FakeDeviceProbe;
using Names = std::vector<std::string>;

TEST(DeviceDetection, SoundInputsFirstThenTheirVideoDeviceThenTheTQ500) {
    struct Case {
        const char *meaning;
        Names audio;
        Names video;
        bool tq500;
        bool found;
        int64_t model; // starts at 7, so a kept model shows
        bool tq500Asked;
    };
    // With the inputs "ZAVRIK TQ300" and "ZAVRIK LM52" in that order and only an LM52 video
    // device, the model is 3: the first input settles it, and the video name need not be of the
    // same model.
    const Case cases[] = {
        {"LM52 sound among other words, either video name counts",
         {"x ZAVRIK LM52 y"},
         {"ZAVRIK TQ300"},
         false,
         true,
         2,
         false},
        {"TQ300 sound and video",
         {"Built-in Audio", "ZAVRIK TQ300 Analog"},
         {"ZAVRIK TQ300"},
         false,
         true,
         3,
         false},
        {"the first matching input decides",
         {"ZAVRIK TQ300", "ZAVRIK LM52"},
         {"ZAVRIK LM52"},
         false,
         true,
         3,
         false},
        {"LM52 sound without a video device: driver missing",
         {"ZAVRIK LM52"},
         {},
         false,
         true,
         4,
         false},
        {"a video device of another name does not count",
         {"ZAVRIK LM52"},
         {"USB Camera"},
         false,
         true,
         4,
         false},
        {"LM52 sound wins over an attached TQ500",
         {"ZAVRIK LM52"},
         {"ZAVRIK LM52"},
         true,
         true,
         2,
         false},
        {"no such sound input and a TQ500", {"Built-in Audio"}, {}, true, true, 1, true},
        {"a name differing in letter case only is not recognised",
         {"Zavrik LM52"},
         {"ZAVRIK LM52"},
         false,
         false,
         7,
         true},
        {"a video device alone is not looked at", {}, {"ZAVRIK LM52"}, false, false, 7, true},
        {"nothing at all keeps the earlier model", {}, {}, false, false, 7, true},
    };
    for (const Case &c : cases) {
        FakeDeviceProbe probe;
        probe.audio = c.audio;
        probe.video = c.video;
        probe.tq500 = c.tq500;
        int64_t model = 7;
        EXPECT_EQ(tavrel::checkConnectDevice(probe, model), c.found) << c.meaning;
        EXPECT_EQ(model, c.model) << c.meaning;
        // Only whether the question was put counts here, not how often.
        EXPECT_EQ(probe.tq500Asked > 0, c.tq500Asked) << c.meaning;
    }
}

} // namespace
