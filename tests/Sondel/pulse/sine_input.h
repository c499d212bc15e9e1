#pragma once

// The recorder's settings for a test on the private PulseAudio daemon: a
// 997 Hz sine source of the test's own saved as the input, and a recording
// folder of the test's own, in a preference domain in memory.

#include "Platform/app/preferences.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_dir.h"

#include <memory>
#include <string>

namespace testing_support {

class RecorderOnASineSource : public PulseServerTest {
protected:
    RecorderOnASineSource() { prefs.setString("AudioRecordFolder", folder.path().string()); }

    // Loads the sine as the source `uid` and saves its name as the input;
    // the name, "" when the source did not come.
    std::string useSineSource(const std::string &uid) {
        sine = std::make_unique<SineSource>(uid, 997);
        const std::string name = sine->loaded() ? deviceNameFor(uid) : std::string();
        prefs.setString("AudioDeviceName", name);
        return name;
    }

    std::unique_ptr<SineSource> sine;
    TempDir folder;
    platform::MemoryPreferenceDomain prefs;
    platform::ScopedPreferenceDomain domain{platform::SharedSuiteName, prefs};
};

} // namespace testing_support
