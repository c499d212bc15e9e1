/*
 * Runs ERInputVolumeControl against a simulated set of audio devices, so device names, volume
 * elements and read failures can be chosen by each test. The fixture installs the simulated
 * hardware first; a test then adds devices, builds a control, selects a device by name and reads
 * or writes its volume. Results are checked at both ends: through the control's return values and
 * in the element values the hardware holds afterwards. The captured program log shows which
 * failures are reported and how often. Devices normally have to be added before the control is
 * built, because its list is already filled when the first test call reaches it.
 */
#include "Tavrel/AudioVolume/ERInputVolumeControl.h"

#include "Platform/audio/virtual_audio_hardware.h"
#include "tests/support/program_log.h"

#include <gtest/gtest.h>

namespace {

using platform::AudioDirection;
using platform::VirtualAudioHardware;
using platform::VirtualDeviceSettings;
using platform::VirtualFault;
using platform::VirtualVolumeElement;
using testing_support::ProgramLogCapture;

// Builds an input device whose element 0 is the master and whose later elements are the channels.
// The UID is derived from the name, so two devices made with the same name also share a UID and
// differ by device ID alone.
VirtualDeviceSettings inputWithVolume(std::string name, std::vector<VirtualVolumeElement> volume) {
    VirtualDeviceSettings settings;
    // Must stay ahead of the next line, which moves the name away.
    settings.uid = name + "-uid";
    settings.name = std::move(name);
    settings.direction = AudioDirection::Input;
    // The master is not a channel, so three elements give 2 channels. The test for an empty list
    // keeps size() - 1 from wrapping around and gives such a device 2 channels with no volume
    // elements.
    settings.channels = static_cast<uint32_t>(volume.empty() ? 2 : volume.size() - 1);
    settings.inputVolume = std::move(volume);
    return settings;
}

// Members are built in this order and destroyed in reverse: the hardware exists before it is
// installed, and the installation ends before the hardware goes away.
class ERInputVolumeControlTest : public ::testing::Test {
protected:
    ProgramLogCapture log;
    VirtualAudioHardware hardware;
    platform::ScopedAudioHardware installed{hardware};
};

TEST_F(ERInputVolumeControlTest, ListsDevicesWhoseNameAndUIDCanBeRead) {
    VirtualDeviceSettings speakers;
    speakers.name = "Speakers";
    speakers.uid = "speakers";
    const auto speakersID = hardware.addDevice(speakers);
    const auto nameless = hardware.addDevice(inputWithVolume("Nameless", {}));
    const auto noUID = hardware.addDevice(inputWithVolume("No UID", {}));
    const auto line = hardware.addDevice(inputWithVolume("ZAVRIK LM52", {}));
    // Each fault is tied to one device ID, so the other two devices stay readable. The faults are
    // set before the control is built because that is when the list is read.
    hardware.setFault(VirtualFault::Name, true, nameless);
    hardware.setFault(VirtualFault::UID, true, noUID);

    ERInputVolumeControl control;
    const auto list = control.deviceList();
    ASSERT_TRUE(list.has_value());
    // Four devices were added and two have an unreadable name or UID. Those are left out without
    // failing the whole list, and the rest keep the order in which they were added.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]->deviceID(), speakersID);
    EXPECT_EQ((*list)[0]->deviceName(), "Speakers");
    EXPECT_EQ((*list)[0]->deviceUID(), "speakers");
    EXPECT_EQ((*list)[1]->deviceID(), line);
    EXPECT_EQ(control.selectedDevice(), nullptr);

    // After deletion there is no list at all, which callers can tell from a list that is empty.
    // Selection by name then fails too.
    control.deleteAllDevicesList();
    EXPECT_FALSE(control.deviceList().has_value());
    EXPECT_FALSE(control.selectInputDevice("Speakers"));
}

TEST_F(ERInputVolumeControlTest, LongNamesAreCutAtACharacterBoundary) {
    // 62 ASCII bytes then a two-byte character: 64 bytes do not fit with
    // the NUL, and half a character must not be kept.
    const std::string name = std::string(62, 'a') + "\xC3\xA9" + "tail";
    hardware.addDevice(inputWithVolume(name, {}));
    ERInputVolumeControl control;
    ASSERT_EQ(control.deviceList()->size(), 1u);
    EXPECT_EQ(control.deviceList()->at(0)->deviceName(), std::string(62, 'a'));

    // 61 + 2 = 63 bytes, which with the NUL fill 64 exactly, so the two-byte character is kept
    // whole.
    const std::string fits = std::string(61, 'b') + "\xC3\xA9";
    hardware.addDevice(inputWithVolume(fits, {}));
    // The control was built before this device was added, so the list is refreshed before entry 1
    // is read.
    control.updateAudioDevicesList();
    EXPECT_EQ(control.deviceList()->at(1)->deviceName(), fits);
}

// Matching is case-sensitive and takes no prefixes. Among equal names the first listed device
// wins.
TEST_F(ERInputVolumeControlTest, SelectionIsByExactNameAndUpdatingClearsIt) {
    hardware.addDevice(inputWithVolume("USB Audio", {}));
    const auto second = hardware.addDevice(inputWithVolume("USB Audio", {}));
    ERInputVolumeControl control;
    EXPECT_FALSE(control.selectInputDevice("usb audio"));
    EXPECT_FALSE(control.selectInputDevice("USB"));
    EXPECT_EQ(control.selectedDevice(), nullptr);
    ASSERT_TRUE(control.selectInputDevice("USB Audio"));
    EXPECT_NE(control.selectedDevice()->deviceID(), second) << "the first of that name";
    EXPECT_FALSE(control.selectInputDevice("Nothing"));
    EXPECT_NE(control.selectedDevice(), nullptr) << "a failed choice keeps the selection";
    // A refresh drops the selection, so a caller has to select again before using the volume
    // calls.
    control.updateAudioDevicesList();
    EXPECT_EQ(control.selectedDevice(), nullptr);
}

// Elements are tried from the master upwards and the first readable one decides; values are
// neither averaged nor combined. With no readable element the result is -1.
TEST_F(ERInputVolumeControlTest, GetterReturnsTheFirstElementThatHasAVolume) {
    struct Case {
        const char *meaning;
        std::vector<VirtualVolumeElement> elements;
        float expected;
    } cases[] = {
        {"master first", {{true, true, 0.8f}, {true, true, 0.3f}, {true, true, 0.4f}}, 0.8f},
        {"no master: first channel",
         {{false, false, 0}, {true, true, 0.3f}, {true, true, 0.4f}},
         0.3f},
        {"only the second channel",
         {{false, false, 0}, {false, false, 0}, {true, true, 0.4f}},
         0.4f},
        {"no element", {{false, false, 0}, {false, false, 0}, {false, false, 0}}, -1.0f},
    };
    // Devices pile up in the hardware over the cases. Each round therefore builds a new control,
    // whose list includes the device just added, and finds it by its unique name.
    for (const Case &c : cases) {
        hardware.addDevice(inputWithVolume(c.meaning, c.elements));
        ERInputVolumeControl control;
        ASSERT_TRUE(control.selectInputDevice(c.meaning));
        // The count includes the master: two channels plus element 0 give 3, so the valid element
        // numbers here are 0 to 2.
        EXPECT_EQ(control.numberOfInputChannels(), 3) << c.meaning;
        EXPECT_EQ(control.getInputDeviceVolume(), c.expected) << c.meaning;
    }
    // Four cases ran, but only the one without a readable element logs. Skipping a missing master
    // is not reported.
    const auto lines = log.messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Error - unable to get volume for device");
}

TEST_F(ERInputVolumeControlTest, SetterWritesEverySettableElement) {
    // Element 2 can be read but not set, so it has to keep its 0.3 while the other two change.
    const auto id = hardware.addDevice(
        inputWithVolume("Line In", {{true, true, 0.1f}, {true, true, 0.2f}, {true, false, 0.3f}}));
    ERInputVolumeControl control;
    ASSERT_TRUE(control.selectInputDevice("Line In"));
    EXPECT_TRUE(control.isVolumeSettableOnChannel(0));
    EXPECT_FALSE(control.isVolumeSettableOnChannel(2));
    // With elements 0 to 2, both 3 and -1 lie outside the range and are answered with false.
    EXPECT_FALSE(control.isVolumeSettableOnChannel(3));
    EXPECT_FALSE(control.isVolumeGettableOnChannel(-1));
    control.setInputDeviceVolume(1.0f);
    EXPECT_EQ(hardware.inputVolumeElement(id, 0).value, 1.0f);
    EXPECT_EQ(hardware.inputVolumeElement(id, 1).value, 1.0f);
    EXPECT_EQ(hardware.inputVolumeElement(id, 2).value, 0.3f) << "not settable";
    EXPECT_EQ(control.getInputDeviceVolume(), 1.0f);

    // A question that fails counts as not settable.
    hardware.setFault(VirtualFault::VolumeSettable, true, id);
    EXPECT_FALSE(control.isVolumeSettableOnChannel(0));
    control.setInputDeviceVolume(0.5f);
    // Still the 1.0 written earlier, not 0.5: the setter skips an element when it cannot learn
    // whether it is settable.
    EXPECT_EQ(hardware.inputVolumeElement(id, 0).value, 1.0f);
}

TEST_F(ERInputVolumeControlTest, WithoutASelectionNothingIsReadOrWritten) {
    const auto id =
        hardware.addDevice(inputWithVolume("Line In", {{true, true, 0.1f}, {true, true, 0.2f}}));
    ERInputVolumeControl control;
    // A missing selection gives -1 for the count and for the volume, and false for questions about
    // a channel.
    EXPECT_EQ(control.numberOfInputChannels(), -1);
    EXPECT_FALSE(control.isVolumeGettableOnChannel(0));
    EXPECT_EQ(control.getInputDeviceVolume(), -1.0f);
    control.setInputDeviceVolume(1.0f);
    EXPECT_EQ(hardware.inputVolumeElement(id, 0).value, 0.1f);
    const auto lines = log.messages();
    // Four calls were made without a selection, yet the message appears just once, so not every
    // call reports it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Error - No Audio Input Device is selected");

    // An unreadable channel count visits nothing either.
    ASSERT_TRUE(control.selectInputDevice("Line In"));
    // The fault is set after the selection succeeded, so the -1 below shows that the count is read
    // when asked for and not remembered from the selection.
    hardware.setFault(VirtualFault::ChannelCount, true, id);
    EXPECT_EQ(control.numberOfInputChannels(), -1);
    EXPECT_EQ(control.getInputDeviceVolume(), -1.0f);
}

} // namespace
