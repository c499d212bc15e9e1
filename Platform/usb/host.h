#pragma once

// The USB host interface the driver runs on: find a device by its ids, open
// it, configure it, open its interfaces, read pipe properties, send control
// requests and queue low-latency isochronous reads whose packet descriptors
// the host updates in place while the reading thread polls them.
//
// Two backends implement it: libusb (the real bus, libusb_host.h) and the
// simulated TQ500 (simulated_tq500.h). Neither writes to the program log:
// every call reports by its IOReturn status (io_return.h), 0 on success.
//
// Ownership: objects are handed out as shared pointers; holding one is
// holding a reference (the caller's to drop). A device or interface object
// whose device has left the bus stays valid to hold and answers
// kIOReturnNoDevice.

#include "Platform/usb/io_return.h"
#include "Platform/usb/isoc_frame.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace platform {

class RunLoopSource;

// Pipe directions and transfer types, with the numbers the driver's pipe
// search uses (the "any" values are wildcards).
inline constexpr uint8_t kUsbOut = 0;
inline constexpr uint8_t kUsbIn = 1;
inline constexpr uint8_t kUsbAnyDirection = 3;
inline constexpr uint8_t kUsbControl = 0;
inline constexpr uint8_t kUsbIsochronous = 1;
inline constexpr uint8_t kUsbBulk = 2;
inline constexpr uint8_t kUsbInterrupt = 3;
inline constexpr uint8_t kUsbAnyType = 0xFF;

// bmRequestType of vendor requests to the device, host to device and
// device to host.
inline constexpr uint8_t kUsbVendorOut = 0x40;
inline constexpr uint8_t kUsbVendorIn = 0xC0;

// One control request on the default pipe. pData holds wLength bytes: what
// is sent (bmRequestType bit 7 clear) or room for the answer (bit 7 set).
struct UsbDeviceRequest {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;
    void *pData = nullptr;
    uint32_t wLenDone = 0; // bytes actually transferred, set by the host
};

// Properties of one pipe of an opened interface. Pipe 0 is the control pipe
// (direction kUsbAnyDirection, type kUsbControl); pipes 1 to n are the
// endpoints of the current alternate setting, in descriptor order.
struct UsbPipeProperties {
    uint8_t direction = 0;
    uint8_t number = 0; // endpoint number (address without the direction bit)
    uint8_t transferType = 0;
    uint16_t maxPacketSize = 0; // bytes per (micro)frame, high-bandwidth multiplier included
    uint8_t interval = 0;
};

// The fixed part of a configuration descriptor.
struct UsbConfigurationDescriptor {
    uint16_t wTotalLength = 0;
    uint8_t bNumInterfaces = 0;
    uint8_t bConfigurationValue = 0;
    uint8_t iConfiguration = 0;
    uint8_t bmAttributes = 0;
    uint8_t bMaxPower = 0;
};

// Completion of an asynchronous read: delivered on the thread whose run loop
// holds the interface's event source, when that thread runs its run loop.
// result is the read's overall status; arg is the descriptor list.
using UsbCompletion = void (*)(void *refcon, IOReturn result, void *arg);

// Bounds of a wait for one isochronous packet. The host knows when a packet
// is due (when its bus slot ends); the wait gives up `overdue` after that,
// or `overdueOnceStopped` after it once the caller's stop is requested.
struct PacketWaitLimits {
    std::chrono::nanoseconds overdue;
    std::chrono::nanoseconds overdueOnceStopped;
};

class UsbInterface {
public:
    virtual ~UsbInterface() = default;

    // Opens the interface for this program. The interface's device must be
    // open (kIOReturnNotOpen otherwise). Opening an open interface succeeds.
    // Any thread.
    virtual IOReturn open() = 0;
    // Closes it; reads still queued on it are cancelled first. Any thread,
    // but not while another call on the interface is in progress.
    virtual IOReturn close() = 0;

    // Selects an alternate setting; its endpoints become pipes 1 to n.
    // Needs the interface open. Any thread.
    virtual IOReturn setAlternateInterface(uint8_t alternate) = 0;
    // Number of endpoints of the current alternate setting. Any thread.
    virtual IOReturn getNumEndpoints(uint8_t *count) = 0;
    // Properties of pipe 0 to n; kIOUSBUnknownPipeErr beyond. Any thread.
    virtual IOReturn getPipeProperties(uint8_t pipe, UsbPipeProperties *properties) = 0;
    // Isochronous bandwidth still free on the bus, in bytes per frame; a
    // host that cannot tell answers kIOReturnUnsupported with 0. Any thread.
    virtual IOReturn getBandwidthAvailable(uint32_t *bytesPerFrame) = 0;
    // The bus frame number: a millisecond count that only grows and is
    // never 0 (0 means "resynchronise" to the readers). Any thread.
    virtual IOReturn getBusFrameNumber(uint64_t *frame) = 0;

    // Sends a control request on pipe 0 (the only control pipe) and blocks
    // until it is answered: kIOUSBPipeStalled when the device stalls it,
    // kIOUSBTransactionTimeout after 1 s. A short answer is a success with
    // a smaller wLenDone. Needs the interface open. Any thread.
    virtual IOReturn controlRequest(uint8_t pipe, UsbDeviceRequest &request) = 0;
    // Clears a halt on the host side and on the device's endpoint. Any thread.
    virtual IOReturn clearPipeStallBothEnds(uint8_t pipe) = 0;

    // The event source that delivers this interface's completions. The same
    // source is handed out until it is invalidated. The caller adds it to
    // the run loop of the thread that will read. Any thread.
    virtual IOReturn createInterfaceAsyncEventSource(std::shared_ptr<RunLoopSource> *source) = 0;

    // Queues an isochronous read of `count` packets on an IN pipe, starting
    // at bus frame `frameStart` (eight packets a frame at high speed). The
    // host fills packet j at data + the sum of the requested counts of
    // packets 0 to j - 1 and completes descriptor j from a thread of its
    // own (IsocFrame::complete) about every `updateFrequency` milliseconds;
    // the caller must have marked every descriptor kUSBLowLatencyIsochTransferKey.
    // When the last packet is done, `completion` is posted to the event
    // source. kIOReturnIsoTooOld when frameStart has already passed (the
    // bus ran on without the pipe: what it carried meanwhile is lost),
    // kIOUSBNoAsyncPortErr without an event source. A host that finds out
    // only later that the bus ran on without the pipe completes the first
    // packets after the gap with kIOReturnIsoTooOld and no data. `frames` and `data`
    // stay the caller's and must live until the read completes or is
    // cancelled with cancelIsochReads. Called on the reading thread.
    virtual IOReturn readIsochPipeAsync(uint8_t pipe, uint8_t *data, uint64_t frameStart,
                                        uint32_t count, uint32_t updateFrequency, IsocFrame *frames,
                                        UsbCompletion completion, void *refcon) = 0;
    // Cancels every read queued on this interface whose descriptor list
    // starts at `frames`; their packets not yet done complete with
    // kIOReturnAborted. Returns once the host no longer touches the list or
    // its data, so the caller may free both. Never call it on a host
    // thread (a completion or an observer). Any other thread.
    virtual IOReturn cancelIsochReads(const IsocFrame *frames) = 0;
};

class UsbDevice {
public:
    virtual ~UsbDevice() = default;

    // Opens the device for this program alone: kIOReturnExclusiveAccess
    // while another program (or another object of this one) holds it.
    // Any thread.
    virtual IOReturn open() = 0;
    // Closes it, cancelling reads still queued on its interfaces. Any
    // thread, but not while a call on it or its interfaces is in progress.
    virtual IOReturn close() = 0;
    // Resets the device on the bus; its interfaces return to alternate
    // setting 0. Needs the device open. Any thread.
    virtual IOReturn resetDevice() = 0;
    // The configuration descriptor with the given index (0 is the first);
    // kIOUSBConfigNotFound for an index the device does not have. Any thread.
    virtual IOReturn getConfigurationDescriptor(uint8_t index,
                                                UsbConfigurationDescriptor *descriptor) = 0;
    // Makes a configuration active (skipped when it already is). Needs the
    // device open. Any thread.
    virtual IOReturn setConfiguration(uint8_t value) = 0;
    // The interfaces of the active configuration, in interface order, not
    // opened. Any thread.
    virtual IOReturn
    createInterfaceIterator(std::vector<std::shared_ptr<UsbInterface>> *interfaces) = 0;
};

// A device on the bus, found but not opened.
class UsbService {
public:
    virtual ~UsbService() = default;
    // A device object for the service; kIOReturnNoDevice once it has left
    // the bus. Any thread.
    virtual IOReturn createDeviceInterface(std::shared_ptr<UsbDevice> *device) = 0;
};

class UsbHost {
public:
    virtual ~UsbHost() = default;

    // The first attached device with these ids; kIOReturnNoDevice when there
    // is none (`service` is then left unchanged). Any thread.
    virtual IOReturn findDevice(uint16_t vendor, uint16_t product,
                                std::shared_ptr<UsbService> *service) = 0;

    // Blocks until `frame` (a descriptor of a queued read) is no longer
    // kUSBLowLatencyIsochTransferKey, or until the limits expire; returns
    // the descriptor's status then (still kUSBLowLatencyIsochTransferKey
    // when the wait gave up). A descriptor that no queued read holds is
    // counted as due now. A simulated host on a virtual clock moves its bus
    // forward here instead of sleeping. Called on the reading thread.
    virtual IOReturn waitForPacket(const IsocFrame &frame, const PacketWaitLimits &limits,
                                   std::stop_token stop) = 0;

    // Called with the ids of a device that has left the bus, on a host
    // thread (libusb's event thread; the thread that unplugs the simulated
    // device). The observer must not block and must not call
    // cancelIsochReads. Returns a handle for removeDeviceLeftObserver.
    using DeviceLeftObserver = std::function<void(uint16_t vendor, uint16_t product)>;
    virtual int addDeviceLeftObserver(DeviceLeftObserver observer) = 0;
    // After it returns the observer is no longer called. Not on a host thread.
    virtual void removeDeviceLeftObserver(int handle) = 0;
};

} // namespace platform
