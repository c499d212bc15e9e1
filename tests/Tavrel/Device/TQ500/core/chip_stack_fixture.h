#pragma once

// The session's chip-access stack (bridge requests, I2C interface, port 0)
// on the simulated TQ500's video interface, with the chips' register model
// plugged in, a virtual clock and the program log in a temporary home.

#include "Platform/app/clock.h"
#include "Platform/usb/simulated_chip_registers.h"
#include "Platform/usb/simulated_tq500.h"
#include "Tavrel/Device/TQ500/core/DriverI2C.h"
#include "Tavrel/Device/TQ500/core/OrsinoUsbInterface.h"
#include "Tavrel/Device/TQ500/core/UsbI2cInterface.h"
#include "Tavrel/Device/TQ500/hw.h"
#include "tests/support/program_log.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace platform {
// A register write as "reg=value/length", in hex, for failure messages.
inline void PrintTo(const SimulatedChipRegisters::RegisterWrite &w, std::ostream *out) {
    *out << std::hex << "0x" << w.reg << "=0x" << w.value << "/" << std::dec << w.length;
}
} // namespace platform

class ChipStackTest : public ::testing::Test {
protected:
    using Chips = platform::SimulatedChipRegisters;
    using Bytes = std::vector<uint8_t>;

    // A control request as the device received it.
    struct Request {
        uint8_t bmRequestType;
        uint8_t bRequest;
        uint16_t wValue;
        uint16_t wIndex;
        uint16_t wLength;
        Bytes data;
        bool operator==(const Request &) const = default;
    };

    std::vector<Request> requests() const {
        std::vector<Request> result;
        for (const auto &r : sim.controlRequests())
            result.push_back({r.bmRequestType, r.bRequest, r.wValue, r.wIndex, r.wLength, r.data});
        return result;
    }
    // The log's lines, without empty ones and without location lines.
    std::vector<std::string> logLines() const {
        static const std::regex location(R"(\S+\.cpp:\d+)");
        std::vector<std::string> lines;
        for (const std::string &line : log.messages()) {
            if (!line.empty() && !std::regex_match(line, location))
                lines.push_back(line);
        }
        return lines;
    }
    void clearRecords() {
        sim.clearControlRequests();
        chips->clearTranscript();
    }

    testing_support::ProgramLogCapture log;
    platform::VirtualClock clock;
    platform::ScopedClock installedClock{clock};
    platform::SimulatedTq500 sim;
    ScopedUsbHost host{sim};
    std::shared_ptr<Chips> chips = plugChips();
    UsbDeviceRef device;
    UsbInterfaceRef video = openVideoInterface();
    OrsinoUsbInterface orsino{nullptr, video.get()};
    UsbI2cInterface usbI2c{&orsino, nullptr};
    DriverI2C i2c{&usbI2c, 0, nullptr};

private:
    std::shared_ptr<Chips> plugChips() {
        auto model = std::make_shared<Chips>();
        sim.addControlRequestHandler(model);
        return model;
    }
    // The video interface, opened as a capture session opens it.
    UsbInterfaceRef openVideoInterface() {
        UsbServiceRef service;
        EXPECT_EQ(usb_find(kTQ500VendorID, kTQ500ProductID, &service), kIOReturnSuccess);
        EXPECT_EQ(usb_device_get(service, &device), kIOReturnSuccess);
        UsbInterfaceRef interface;
        if (device && device->open() == kIOReturnSuccess) {
            EXPECT_EQ(usbd_interface_open(device.get(), 3, &interface), kIOReturnSuccess);
        }
        EXPECT_TRUE(interface);
        return interface;
    }
};
