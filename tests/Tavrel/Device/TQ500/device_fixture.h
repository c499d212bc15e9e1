#pragma once

// A freshly initialised Device with its log going to a temporary HOME, and
// helpers to hand it packets as the readers do.

#include "Tavrel/Device/TQ500/Device.h"
#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Device/TQ500/packet_parse.h"

#include "tests/support/temp_dir.h"
#include "tests/support/tq500_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        alog_reset();
        ASSERT_TRUE(device->init());
    }
    void TearDown() override { alog_reset(); }

    std::filesystem::path logPath() const {
        return home.path() / "Library" / "Logs" / "ZAVRIK_KTW.log";
    }

    // One packet with the given bytes, status and time stamp (microseconds).
    IOReturn feedVideo(const std::vector<uint8_t> &bytes, IOReturn status = kIOReturnSuccess,
                       uint64_t timeStamp = 0) {
        return feed(packet_parse_video, bytes, status, timeStamp);
    }
    IOReturn feedAudio(const std::vector<uint8_t> &bytes, IOReturn status = kIOReturnSuccess,
                       uint64_t timeStamp = 0) {
        return feed(packet_parse_audio, bytes, status, timeStamp);
    }
    // Every packet of a list, in order; stops at the first error.
    template <typename Parser>
    IOReturn feedList(Parser parser, const testing_support::PacketList &list) {
        for (size_t j = 0; j < list.size(); ++j) {
            if (IOReturn status = parser(device.get(), list.frame(j), list.data(j)))
                return status;
        }
        return kIOReturnSuccess;
    }

    // Which of the four buffers a role pointer names.
    unsigned long bufferIndex(const unsigned char *buf) const {
        return static_cast<unsigned long>(buf - device->buf_base) / Device::kFrameBytes;
    }
    const unsigned char *row(const unsigned char *buf, size_t r) const {
        return buf + r * Device::kFrameRowBytes;
    }

    testing_support::TempDir home;
    testing_support::ScopedEnv homeEnv{"HOME", home.path().string()};
    struct Free {
        void operator()(Device *d) const { d->release(); }
    };
    std::unique_ptr<Device, Free> device{new Device};

private:
    template <typename Parser>
    IOReturn feed(Parser parser, const std::vector<uint8_t> &bytes, IOReturn status,
                  uint64_t timeStamp) {
        testing_support::PacketList list(1, std::max<size_t>(bytes.size(), 1));
        list.set(0, bytes.data(), bytes.size(), status, timeStamp);
        return parser(device.get(), list.frame(0), list.data(0));
    }
};
