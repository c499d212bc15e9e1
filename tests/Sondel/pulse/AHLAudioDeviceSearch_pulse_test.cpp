// Sondel's input search and its inputs' rates on a real PulseAudio server
// (the private daemon of scripts/test), with null sources and sinks that the
// tests load and unload again. Without a reachable server the tests skip.

#include "Sondel/AHLAudioDeviceSearch.h"

#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>

namespace {

using namespace std::chrono_literals;
using testing_support::LoadedModule;
using testing_support::waitUntil;

std::string nullSource(const std::string &name, const std::string &description, int rate) {
    return "module-null-source source_name=" + name + " rate=" + std::to_string(rate) +
           " \"description='" + description + "'\"";
}

class PulseServer : public testing_support::PulseServerTest {
protected:
    // Waits until the server's devices with these UIDs are listed.
    bool listed(std::initializer_list<const char *> uids) {
        return waitUntil(
            [&] {
                for (const char *uid : uids) {
                    platform::AudioDeviceID id = 0;
                    if (hardware->getDeviceForUID(uid, id) != 0 || id == 0)
                        return false;
                }
                return true;
            },
            3000ms);
    }
};

using InputSearch = PulseServer;

TEST_F(InputSearch, ByPartOfTheNameTheLastMatchWinsAndMonitorsAreNeverChosen) {
    LoadedModule a(nullSource("sondel_usb_a", "USB Audio A", 48000));
    LoadedModule b(nullSource("sondel_usb_b", "USB Audio B", 48000));
    ASSERT_TRUE(a.loaded() && b.loaded());
    // A sink of the brand's name, loaded after everything else: its monitor
    // "Monitor of ZAVRIK Speakers" would be the last match if it counted.
    LoadedModule sink("module-null-sink sink_name=sondel_zavrik_out "
                      "\"sink_properties=\\\"device.description='ZAVRIK Speakers'\\\"\"");
    ASSERT_TRUE(sink.loaded());
    ASSERT_TRUE(listed({"sondel_usb_a", "sondel_usb_b", "sondel_zavrik_out"}));

    const auto usb = initWithDeviceName<AHLAudioInput>("USB");
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->name(), "USB Audio B");
    EXPECT_EQ(usb->UID(), "sondel_usb_b");
    EXPECT_EQ(initWithDeviceName<AHLAudioInput>("USB Audio A")->UID(), "sondel_usb_a");
    EXPECT_EQ(initWithDeviceName<AHLAudioInput>(""), nullptr);
    EXPECT_EQ(initWithDeviceName<AHLAudioInput>("Monitor of"), nullptr);
    // Without the brand's input, the search finds nothing: the sink is an
    // output, its monitor no input.
    EXPECT_EQ(zavrikDevice(), nullptr);
    const auto speakers = initWithDeviceName<AHLAudioOutput>("ZAVRIK");
    ASSERT_NE(speakers, nullptr);
    EXPECT_EQ(speakers->UID(), "sondel_zavrik_out");
}

TEST_F(InputSearch, TheBrandsInputIsFoundBesideAMonitorOfTheSameName) {
    LoadedModule lm52(nullSource("sondel_zavrik_lm52", "ZAVRIK LM52", 48000));
    ASSERT_TRUE(lm52.loaded());
    LoadedModule sink("module-null-sink sink_name=sondel_lm52_out "
                      "\"sink_properties=\\\"device.description='ZAVRIK LM52'\\\"\"");
    ASSERT_TRUE(sink.loaded());
    ASSERT_TRUE(listed({"sondel_zavrik_lm52", "sondel_lm52_out"}));

    // The server has the monitor; the layer does not list it.
    EXPECT_NE(testing_support::pactl("list short sources | grep -c sondel_lm52_out.monitor"), "");
    for (const auto &input : AHLAudioInput::allDevices())
        EXPECT_NE(input->name(), "Monitor of ZAVRIK LM52");
    const auto found = zavrikDevice();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), "ZAVRIK LM52");
    EXPECT_EQ(found->UID(), "sondel_zavrik_lm52");
}

// Frames of every IO cycle an input delivered.
struct CycleSizes : AHLAudioDeviceDelegate {
    void audioInputDidReceiveBufferList(AHLAudioInput *, const AudioBufferList *list,
                                        const AudioTimeStamp *) override {
        const AudioBuffer &buffer = list->mBuffers[0];
        std::lock_guard<std::mutex> lock(mutex);
        frames.insert(buffer.mDataByteSize / (4 * buffer.mNumberChannels));
        ++cycles;
    }
    std::mutex mutex;
    std::set<uint32_t> frames;
    std::atomic<int> cycles{0};
};

using InputRates = PulseServer;

TEST_F(InputRates, RatesTheRecorderTakesAreKeptOthersOpenAtFortyEightKilohertz) {
    struct Case {
        int sourceRate;
        double streamRate;
    };
    for (const Case c : {Case{96000, 48000}, Case{88200, 48000}, Case{44100, 44100}}) {
        SCOPED_TRACE("source at " + std::to_string(c.sourceRate));
        const std::string uid = "sondel_mic_" + std::to_string(c.sourceRate);
        LoadedModule source(nullSource(uid, "Mic " + std::to_string(c.sourceRate), c.sourceRate));
        ASSERT_TRUE(source.loaded());
        ASSERT_TRUE(listed({uid.c_str()}));
        const auto input = AHLAudioInput::deviceWithUID(uid);
        ASSERT_NE(input, nullptr);
        const AudioStreamBasicDescription format = input->stream()->basicDescription();
        EXPECT_EQ(format.mSampleRate, c.streamRate);

        // The cycles are 10 ms of the stream's rate, even when a larger IO
        // buffer is asked for.
        ASSERT_EQ(hardware->setBufferFrameSize(input->deviceID(), 4096), 0);
        CycleSizes sizes;
        input->setDelegate(&sizes);
        ASSERT_TRUE(input->start());
        const bool cycled = waitUntil([&] { return sizes.cycles >= 20; }, 3000ms);
        input->stop();
        ASSERT_TRUE(cycled);
        std::lock_guard<std::mutex> lock(sizes.mutex);
        EXPECT_EQ(sizes.frames, std::set<uint32_t>{static_cast<uint32_t>(c.streamRate / 100)});
    }
}

} // namespace
