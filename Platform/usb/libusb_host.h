#pragma once

// The real USB bus through libusb-1.0.
//
// One libusb context and one event thread per host. Isochronous completions
// arrive on the event thread, which stamps the packet descriptors and posts
// each read's completion to the reading thread's run loop. A frame list is
// sent as transfers of 32 packets, so descriptors change every 4 ms at high
// speed. libusb schedules them as soon as possible, after what is queued on
// the endpoint; the start frame of a read tells whether it was to follow
// on from the one before. A read that was to follow on but comes after the
// pipe has run dry is refused with kIOReturnIsoTooOld, and packets that
// complete later than their place in the pipe's schedule complete with
// kIOReturnIsoTooOld: the bus ran on without the pipe (libusb_isoc_reads.h).
//
// Opening a device detaches kernel drivers bound to its interfaces and
// claims every interface of the active configuration: the claim is what
// keeps a second program (Tavrel and Sondel) out, with
// kIOReturnExclusiveAccess. A device leaving the bus is reported to the
// "device left" observers on the event thread.

#include "Platform/usb/host.h"

namespace platform {

class LibusbContext;

class LibusbHost final : public UsbHost {
public:
    LibusbHost();
    // Stops the event thread and ends the context once the objects it
    // handed out are gone too.
    ~LibusbHost() override;
    LibusbHost(const LibusbHost &) = delete;
    LibusbHost &operator=(const LibusbHost &) = delete;

    // The outcome of setting up libusb; when it is not 0 every call answers
    // with it.
    IOReturn initStatus() const;

    IOReturn findDevice(uint16_t vendor, uint16_t product,
                        std::shared_ptr<UsbService> *service) override;
    IOReturn waitForPacket(const IsocFrame &frame, const PacketWaitLimits &limits,
                           std::stop_token stop) override;
    int addDeviceLeftObserver(DeviceLeftObserver observer) override;
    void removeDeviceLeftObserver(int handle) override;

private:
    std::shared_ptr<LibusbContext> mContext;
};

} // namespace platform
