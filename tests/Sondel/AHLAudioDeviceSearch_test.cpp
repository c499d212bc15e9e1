#include "Sondel/AHLAudioDeviceSearch.h"

#include "Platform/audio/virtual_audio_hardware.h"
#include "tests/support/program_log.h"

#include <gtest/gtest.h>

namespace {

using platform::AudioDirection;
using platform::VirtualAudioHardware;
using platform::VirtualDeviceSettings;
using platform::VirtualFault;
using testing_support::ProgramLogCapture;

TEST(ContainsString, AnEmptyPartIsInNoString) {
    struct Case {
        const char *string, *part;
        bool contained;
    };
    for (const Case &c :
         {Case{"ZAVRIK TQ500", "ZAVRIK TQ500", true},
          Case{"ZAVRIK TQ500 (2)", "ZAVRIK TQ500", true}, Case{"USB Audio B", "USB", true},
          Case{"USB Audio B", "usb", false}, Case{"ZAVRIK", "ZAVRIK TQ500", false},
          Case{"anything", "", false}, Case{"", "", false}})
        EXPECT_EQ(ContainsString(c.string, c.part), c.contained)
            << '"' << c.part << "\" in \"" << c.string << '"';
}

class InputSearchOnVirtualDevices : public ::testing::Test {
protected:
    platform::AudioDeviceID add(const char *name, AudioDirection direction) {
        VirtualDeviceSettings settings;
        settings.name = name;
        settings.uid = std::string("uid ") + name;
        settings.direction = direction;
        return hardware.addDevice(settings);
    }

    ProgramLogCapture log;
    VirtualAudioHardware hardware;
    platform::ScopedAudioHardware installed{hardware};
};

TEST_F(InputSearchOnVirtualDevices, OnlyDevicesOfTheDirectionMatchAndTheLastOneWins) {
    add("USB Audio A", AudioDirection::Input);
    add("USB Audio B", AudioDirection::Input);
    add("USB Audio C", AudioDirection::Output); // last, but no input
    add("ZAVRIK LM52", AudioDirection::Input);

    const auto usb = initWithDeviceName<AHLAudioInput>("USB");
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->name(), "USB Audio B");
    EXPECT_EQ(initWithDeviceName<AHLAudioOutput>("USB")->name(), "USB Audio C");
    EXPECT_EQ(initWithDeviceName<AHLAudioInput>(""), nullptr);
    EXPECT_EQ(initWithDeviceName<AHLAudioInput>("Firewire"), nullptr);
    ASSERT_NE(zavrikDevice(), nullptr);
    EXPECT_EQ(zavrikDevice()->name(), "ZAVRIK LM52");
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(InputSearchOnVirtualDevices, FailuresAreLoggedAndMatchNothing) {
    const auto first = add("ZAVRIK LM52", AudioDirection::Input);
    const auto second = add("ZAVRIK TQ300", AudioDirection::Input);
    EXPECT_EQ(nameOfInputDevicID(first), "ZAVRIK LM52");

    // A name that cannot be read: that device does not match.
    hardware.setFault(VirtualFault::Name, true, second);
    EXPECT_EQ(nameOfInputDevicID(second), std::nullopt);
    const auto found = zavrikDevice();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->deviceID(), first);
    hardware.setFault(VirtualFault::Name, false, second);

    // A device list that cannot be read: nothing is found.
    hardware.setFault(VirtualFault::DeviceList, true);
    EXPECT_EQ(zavrikDevice(), nullptr);

    const auto lines = log.messages();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("nameOfInputDevicID:")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("nameOfInputDevicID:")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("AHLAudioInput::zavrikDevice:")) << lines[2];
    EXPECT_NE(lines[2].find("getDevices"), std::string::npos) << lines[2];
}

} // namespace
