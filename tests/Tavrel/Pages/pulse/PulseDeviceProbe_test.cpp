// The system's probe on the private PulseAudio daemon of scripts/test: a
// null source described "ZAVRIK LM52" is an input; the monitor of a null
// sink described "ZAVRIK TQ300" ("Monitor of ZAVRIK TQ300") is none.

#include "Tavrel/Pages/DeviceDetection.h"

#include "Platform/capture/scripted_v4l2_device.h"
#include "Platform/capture/system_capture_backend.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using testing_support::LoadedModule;
using testing_support::waitUntil;

using PulseDeviceProbe = testing_support::PulseServerTest;

bool holds(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(PulseDeviceProbe, ASourceIsAnInputNameAndAMonitorIsNone) {
    platform::ScriptedV4l2Device noNodes;
    platform::SystemCaptureBackend backend(noNodes, noNodes, *hardware);
    tavrel::SystemDeviceProbe probe(backend);
    LoadedModule sink("module-null-sink sink_name=tq300_null "
                      "\"sink_properties=\\\"device.description='ZAVRIK TQ300'\\\"\"");
    LoadedModule source("module-null-source source_name=lm52_null "
                        "\"description='ZAVRIK LM52'\"");
    ASSERT_TRUE(sink.loaded());
    ASSERT_TRUE(source.loaded());
    ASSERT_TRUE(waitUntil([&] { return holds(probe.audioInputNames(), "ZAVRIK LM52"); }, 3000ms))
        << "the source never showed";

    const std::vector<std::string> names = probe.audioInputNames();
    for (const std::string &name : names)
        EXPECT_EQ(name.find("ZAVRIK TQ300"), std::string::npos) << name;
    int64_t model = 0;
    EXPECT_TRUE(tavrel::checkConnectDevice(probe, model));
    EXPECT_EQ(model, 4) << "LM52 sound without its video device";
}

} // namespace
