// The recorder's input list and choice, and the device notices, on virtual
// audio hardware and a fake TQ500.

#include "Platform/app/localization.h"
#include "tests/Sondel/Controller/controller_fixture.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ControllerTest;

// The saved name comes first, and a part of a name is enough; without a match an input of the
// brand is taken, then the system default. With "ZAVRIK TQ500" saved but unplugged, no listed name
// holds it, so the brand step gives "ZAVRIK LM52" although "Built-in Mic" is the default.
TEST_F(ControllerTest, TheInputIsChosenBySavedNameThenBrandThenDefault) {
    struct Case {
        const char *what;
        std::vector<std::string> inputs; // the first is the default
        bool tq500Connected;
        const char *saved; // nullptr: a first start, nothing saved
        std::string chosen;
        bool usesTQ500;
    };
    const Case cases[] = {
        {"first start: the brand's input, never the TQ500",
         {"Built-in Mic", "ZAVRIK LM52"},
         true,
         nullptr,
         "ZAVRIK LM52",
         false},
        {"first start without the brand: the default",
         {"Built-in Mic", "USB Mic"},
         true,
         nullptr,
         "Built-in Mic",
         false},
        {"the saved TQ500 while connected",
         {"Built-in Mic"},
         true,
         "ZAVRIK TQ500",
         "ZAVRIK TQ500",
         true},
        {"the saved TQ500, absent: a system input instead",
         {"Built-in Mic", "ZAVRIK LM52"},
         false,
         "ZAVRIK TQ500",
         "ZAVRIK LM52",
         false},
        {"a part of a name: the last input holding it",
         {"USB Audio A", "USB Audio B", "Mic"},
         false,
         "USB",
         "USB Audio B",
         false},
        {"a saved input that went: the default",
         {"Built-in Mic"},
         false,
         "Gone Mic",
         "Built-in Mic",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // These locals hide the fixture's members of the same names, so each case starts without
        // devices or saved settings. services() hands over neither, so the controller meets them
        // through the two scoped installs. They are declared before the controller and therefore
        // outlive it.
        platform::VirtualAudioHardware hardware;
        platform::ScopedAudioHardware installed(hardware);
        platform::MemoryPreferenceDomain prefs;
        platform::ScopedPreferenceDomain domain(platform::SharedSuiteName, prefs);
        testing_support::FakeTQ500Classes classes;
        if (c.tq500Connected)
            classes.plug();
        for (const std::string &name : c.inputs) {
            platform::VirtualDeviceSettings settings;
            settings.name = name;
            settings.direction = platform::AudioDirection::Input;
            hardware.addDevice(settings);
        }
        // A null name leaves the key unset, which is what tells a first start from a saved name
        // that matches nothing.
        if (c.saved)
            prefs.setString("AudioDeviceName", c.saved);
        // The fixture's constructor wrote the folder into its own domain, which the local one
        // replaces here.
        prefs.setString("AudioRecordFolder", recordings.path().string());
        sondel::SondelController chooser(services());
        testing_support::RecordingView shown;
        chooser.setView(&shown);
        chooser.setUp();
        EXPECT_EQ(chooser.audioDevicdName(), c.chosen);
        EXPECT_EQ(chooser.usesTQ500Device(), c.usesTQ500);
        // The full name of the chosen input replaces what was saved: "USB" becomes "USB Audio B",
        // and "Gone Mic" becomes "Built-in Mic".
        EXPECT_EQ(prefs.stringForKey("AudioDeviceName"), c.chosen) << "the choice is saved";
        // The view starts with -2, and a negative value cast to size_t would index far outside the
        // names, so this check has to end the test first.
        ASSERT_GE(shown.selected, 0);
        EXPECT_EQ(shown.names[static_cast<size_t>(shown.selected)], c.chosen);
    }
}

TEST_F(ControllerTest, TheTQ500IsListedLastWhileConnectedAndItsLeavingIsFollowed) {
    addInput("Built-in Mic");
    addInput("ZAVRIK LM52");
    addOutput();
    tq500.plug();
    // This has to be saved before the controller is set up: without a saved name the brand step
    // would pass over the TQ500 and take "ZAVRIK LM52".
    prefs.setString("AudioDeviceName", "ZAVRIK TQ500");
    makeController();
    EXPECT_EQ(view.names,
              (std::vector<std::string>{"Built-in Mic", "ZAVRIK LM52", "ZAVRIK TQ500"}));
    EXPECT_EQ(view.selected, 2);
    EXPECT_EQ(tq500.device()->starts, 1) << "the TQ500 runs";

    // The device goes: its notice refreshes the list on the main thread.
    tq500.unplug();
    // Posted after the unplugging, so that the refresh it causes no longer finds the device.
    platform::NotificationCenter::defaultCenter().post(platform::RKDeviceDidDisconnectNotification,
                                                       nullptr);
    EXPECT_TRUE(controller->usesTQ500Device()) << "nothing before the main thread runs it";
    runMainQueue();
    EXPECT_EQ(view.names, (std::vector<std::string>{"Built-in Mic", "ZAVRIK LM52"}));
    EXPECT_FALSE(controller->usesTQ500Device());
    // The saved name now matches nothing, so the choice falls to the brand's input and not to
    // "Built-in Mic", the first one added.
    EXPECT_EQ(controller->audioDevicdName(), "ZAVRIK LM52");
    EXPECT_EQ(prefs.stringForKey("AudioDeviceName"), "ZAVRIK LM52") << "saved name replaced";
    EXPECT_EQ(hardware.startedIOProcCount(controller->audioIn()->deviceID()), 1);
}

TEST_F(ControllerTest, AnInputListChangeRefreshesWithoutStoppingTheRecording) {
    addInput("Studio Mic");
    addOutput();
    makeController();
    controller->onClickStartRecord(0, 0, 0);
    ASSERT_TRUE(controller->isRecording());
    addInput("USB Mic"); // the layer posts the list change
    // Shows that a refresh is really waiting; with an empty queue the checks of the recording
    // below would prove nothing.
    ASSERT_NE(mainQueue.size(), 0u);
    runMainQueue();
    EXPECT_EQ(view.names, (std::vector<std::string>{"Studio Mic", "USB Mic"}));
    EXPECT_EQ(view.selected, 0);
    EXPECT_TRUE(controller->isRecording());
    // A file reaches the view when its recording stops, so an empty list rules out a stop followed
    // by a new start.
    EXPECT_TRUE(view.added.empty());
    EXPECT_EQ(hardware.startedIOProcCount(controller->audioIn()->deviceID()), 1);
}

TEST_F(ControllerTest, ChoosingTheCurrentInputAgainStopsTheRecordingAndRestartsAudio) {
    const auto mic = addInput("Studio Mic");
    addInput("USB Mic");
    const auto speakers = addOutput();
    makeController();
    // Kept for comparison: choosing the current input again leaves this pipe in place, while
    // changing to another input replaces it.
    const auto pipe = controller->audioPipe();
    controller->onClickStartRecord(0, 0, 0);
    ASSERT_TRUE(controller->isRecording());
    hardware.runIOCycles(mic, 10);

    controller->audioComboActivated(0);
    EXPECT_FALSE(controller->isRecording()) << "stopped without a question";
    EXPECT_EQ(view.added.size(), 1u);
    EXPECT_EQ(controller->audioPipe(), pipe) << "nothing else changes";
    // One and not two: the restart must not leave the earlier callback running beside the new one.
    EXPECT_EQ(hardware.startedIOProcCount(mic), 1);
    EXPECT_EQ(hardware.startedIOProcCount(speakers), 1);

    controller->audioComboActivated(1);
    EXPECT_EQ(controller->audioDevicdName(), "USB Mic");
    EXPECT_EQ(prefs.stringForKey("AudioDeviceName"), "USB Mic");
    EXPECT_NE(controller->audioPipe(), pipe);
    // The input that was left must be stopped as well, or both microphones would go on delivering.
    EXPECT_EQ(hardware.startedIOProcCount(mic), 0);
    EXPECT_EQ(hardware.startedIOProcCount(controller->audioIn()->deviceID()), 1);
}

TEST_F(ControllerTest, AnotherProgramHoldingTheTQ500IsToldOnce) {
    addOutput();
    auto device = tq500.plug();
    prefs.setString("AudioDeviceName", "ZAVRIK TQ500");
    makeController();
    // The controller notices the end of a session from a timer, so virtual time has to pass before
    // each check.
    scheduler.advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(alerts.asked.empty()) << "the session runs";
    device->ended = kIOReturnExclusiveAccess;
    // The clock moves on while the alert is open, so the timer comes round again with the error
    // still set. It must not open a second alert on top of the first.
    alerts.answerAfter([&] { scheduler.advance(std::chrono::milliseconds(300)); }, ui::kAlertOK);
    scheduler.advance(std::chrono::milliseconds(300));
    ASSERT_EQ(alerts.asked.size(), 1u) << "once, also while the alert is open";
    EXPECT_EQ(alerts.asked[0].message, platform::localizedString("MSG_TQ500_IN_USE"));
    EXPECT_FALSE(alerts.asked[0].yesNo);

    // Chosen again, the device gets a new session.
    device->ended.reset();
    // The TQ500 is listed last while connected, so the last index is its row.
    controller->audioComboActivated(static_cast<int>(controller->deviceLists().size()) - 1);
    EXPECT_EQ(device->starts, 2);
    device->ended = kIOReturnNoDevice; // gone: its notice refreshes, no alert
    scheduler.advance(std::chrono::milliseconds(300));
    // Still the one alert from the exclusive access; the lost device added none.
    EXPECT_EQ(alerts.asked.size(), 1u);
}

} // namespace
