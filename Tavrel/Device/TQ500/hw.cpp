/*
 * Turns the driver's requests into calls on the USB host that usb_host() returns and reports each
 * failure as a status. A session goes from usb_find to usb_device_get, opens an interface and pipe
 * with usbd_find_pipe, then cycles a frame list through usbi_pipe_read and usb_frame_wait. Each
 * packet descriptor's status ties those last two together: kUSBLowLatencyIsochTransferKey means in
 * flight, anything else means settled. A failure is logged at each level it passes through, so one
 * fault leaves a trail of location lines.
 */
#include "Tavrel/Device/TQ500/hw.h"

#include "Platform/usb/libusb_host.h"
#include "Platform/usb/simulated_chip_registers.h"
#include "Platform/usb/simulated_tq500.h"
#include "Tavrel/Device/TQ500/alog.h"

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

using platform::IsocFrame;
using platform::UsbInterface;

namespace {

// Not owned. Null means that defaultHost() is used. Stores release and loads acquire, so a thread
// that sees the pointer also sees the host fully built.
std::atomic<platform::UsbHost *> gInstalledHost{nullptr};

// The file whose lock the programs' simulated TQ500 holds while a process
// has it open, so that two programs on one simulated device see each other
// as a real device's programs do.
std::string simulatorLockPath() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable is treated like an unset one. The fallback directory is shared by all
    // users, so the user id goes into the name to give each user a separate lock.
    if (runtime && *runtime)
        return std::string(runtime) + "/tq500-simulator-0572-8b30.lock";
    return "/tmp/tq500-simulator-0572-8b30-" + std::to_string(getuid()) + ".lock";
}

// A flash and its click every 30 pictures (1.001 s) for the first hour.
void markSyncPictures(platform::SimulatedTq500 &simulator) {
    // In integers, 3600 * 30000 / 1001 is 107892 pictures. Marks start at picture 30, not 0, and
    // end at 107880, which makes 3596 of them.
    constexpr uint64_t kEvery = 30, kHour = 3600 * 30000 / 1001;
    for (uint64_t picture = kEvery; picture < kHour; picture += kEvery)
        simulator.markSyncPicture(picture);
}

platform::UsbHost &defaultHost() {
    // Built on the first call that finds no installed host, once even if threads race for it. The
    // environment is read only then, so a later change to TQ500_SIMULATOR has no effect, and a
    // process that installs its own host first does not open the real bus here.
    static const std::unique_ptr<platform::UsbHost> host =
        []() -> std::unique_ptr<platform::UsbHost> {
        if (const char *simulated = std::getenv("TQ500_SIMULATOR")) {
            auto simulator = usb_simulated_tq500(platform::SimulatedTq500::Clock::RealTime);
            // Only the default simulator takes the shared lock. One made directly with
            // usb_simulated_tq500 is not given it here.
            simulator->shareOpenAcrossProcesses(simulatorLockPath());
            if (std::strcmp(simulated, "sync-marks") == 0)
                markSyncPictures(*simulator);
            return simulator;
        }
        return std::make_unique<platform::LibusbHost>();
    }();
    return *host;
}

void markAll(IsocFrame *frames, unsigned long count, IOReturn status) {
    for (unsigned long j = 0; j < count; ++j)
        frames[j].mark(status, 0);
}

} // namespace

std::unique_ptr<platform::SimulatedTq500>
usb_simulated_tq500(platform::SimulatedTq500::Clock clock) {
    auto simulator = std::make_unique<platform::SimulatedTq500>(clock);
    simulator->setAudioSource(std::make_shared<platform::ToneAudio>());
    simulator->addControlRequestHandler(std::make_shared<platform::SimulatedChipRegisters>());
    return simulator;
}

platform::UsbHost &usb_host() {
    platform::UsbHost *host = gInstalledHost.load(std::memory_order_acquire);
    return host ? *host : defaultHost();
}

void usb_set_host(platform::UsbHost *host) {
    gInstalledHost.store(host, std::memory_order_release);
}

// The exchange installs the new host and remembers the old one in a single step. Nested objects
// must end in reverse order of creation, since each destructor puts back whatever was installed
// when its object was made.
ScopedUsbHost::ScopedUsbHost(platform::UsbHost &host)
    : mPrevious(gInstalledHost.exchange(&host, std::memory_order_acq_rel)) {}

ScopedUsbHost::~ScopedUsbHost() {
    gInstalledHost.store(mPrevious, std::memory_order_release);
}

IOReturn usb_find(unsigned vendor, unsigned product, UsbServiceRef *out) {
    assert(out && "out");
    // Checked before the casts below, which would drop the high bits: vendor 0x10572 would become
    // 0x0572 and find a device nobody asked for.
    if (vendor > 0xFFFF || product > 0xFFFF) {
        ALOG_LOCATION();
        return kIOReturnNoDevice;
    }
    UsbServiceRef service;
    const IOReturn status = usb_host().findDevice(static_cast<uint16_t>(vendor),
                                                  static_cast<uint16_t>(product), &service);
    if (status != kIOReturnSuccess) {
        ALOG_LOCATION();
        return status;
    }
    *out = std::move(service);
    return kIOReturnSuccess;
}

IOReturn usb_device_get(const UsbServiceRef &service, UsbDeviceRef *out) {
    assert(out && "out");
    if (!service) {
        ALOG_LOCATION();
        return kIOReturnNoDevice;
    }
    UsbDeviceRef device;
    const IOReturn status = service->createDeviceInterface(&device);
    if (status != kIOReturnSuccess) {
        ALOG_LOCATION();
        return status;
    }
    *out = std::move(device);
    return kIOReturnSuccess;
}

IOReturn usbd_interface_open(platform::UsbDevice *device, unsigned index, UsbInterfaceRef *out) {
    assert(out && "out");
    std::vector<UsbInterfaceRef> interfaces;
    IOReturn status = device->createInterfaceIterator(&interfaces);
    if (status != kIOReturnSuccess) {
        ALOG_LOCATION();
        return status;
    }
    if (index >= interfaces.size()) {
        ALOG_LOCATION();
        return kIOUSBInterfaceNotFound;
    }
    // Holds its own reference, so the chosen interface outlives the vector, whose other references
    // are dropped on return. Only this interface is opened, and the caller must close it.
    UsbInterfaceRef interface = interfaces[index];
    status = interface->open();
    if (status != kIOReturnSuccess) {
        ALOG_LOCATION();
        return status;
    }
    *out = std::move(interface);
    return kIOReturnSuccess;
}

IOReturn usbd_find_pipe(platform::UsbDevice *device, unsigned char index, unsigned short alternate,
                        unsigned char type, unsigned char direction, UsbInterfaceRef *outInterface,
                        unsigned char *outPipe) {
    assert(outInterface && "outInterface");
    assert(outPipe && "outPipe");
    UsbInterfaceRef interface;
    IOReturn status = usbd_interface_open(device, index, &interface);
    if (status != kIOReturnSuccess) {
        ALOG_LOCATION();
        return status;
    }
    // The alternate setting decides which endpoints the interface has, so it must be selected
    // before the pipes are searched.
    status = interface->setAlternateInterface(static_cast<uint8_t>(alternate));
    if (status != kIOReturnSuccess) {
        ALOG_LOCATION();
    } else {
        // A minimum of 1 passes over pipes that reserve no bandwidth. The search writes the found
        // properties into these locals and the by-value parameters; only the pipe number goes back
        // to the caller.
        unsigned short maxPacket = 1;
        unsigned char interval = 0;
        unsigned char pipe = 0;
        status = usbi_pipe_search(interface.get(), &direction, &type, &maxPacket, &interval, &pipe);
        if (status == kIOReturnSuccess) {
            *outInterface = std::move(interface);
            *outPipe = pipe;
            return kIOReturnSuccess;
        }
        ALOG_LOCATION();
    }
    // Reached only on failure after the interface was opened. On success it stays open and passes
    // to the caller.
    interface->close();
    return status;
}

IOReturn usbi_pipe_search(UsbInterface *interface, unsigned char *direction, unsigned char *type,
                          unsigned short *maxPacket, unsigned char *interval, unsigned char *pipe) {
    assert(direction && "direction");
    assert(type && "type");
    assert(maxPacket && "maxPacket");
    assert(interval && "interval");
    assert(pipe && "pipe");
    uint8_t endpoints = 0;
    IOReturn status = interface->getNumEndpoints(&endpoints);
    if (status != kIOReturnSuccess) {
        ALOG_LOCATION();
        return status;
    }
    // The wildcard counts on either side: in what the caller wants or in what the pipe reports.
    const auto matches = [](uint8_t have, uint8_t want, uint8_t any) {
        return have == want || have == any || want == any;
    };
    // Starts at the default control pipe, 0, and includes the last endpoint. The unsigned counter
    // can pass 255, where an 8-bit one would wrap and never end the loop.
    for (unsigned p = 0; p <= endpoints; ++p) {
        platform::UsbPipeProperties properties;
        status = interface->getPipeProperties(static_cast<uint8_t>(p), &properties);
        if (status != kIOReturnSuccess)
            continue;
        if (!matches(properties.direction, *direction, platform::kUsbAnyDirection) ||
            !matches(properties.transferType, *type, platform::kUsbAnyType))
            continue;
        if (properties.maxPacketSize < *maxPacket) {
            // Kept only until the next pipe is read, which overwrites it. If pipe 1 is too small
            // and pipe 2 has the wrong type, the result is kIOReturnNotFound, not
            // kIOReturnNoBandwidth.
            status = kIOReturnNoBandwidth;
            continue;
        }
        *direction = properties.direction;
        *type = properties.transferType;
        *maxPacket = properties.maxPacketSize;
        *interval = properties.interval;
        *pipe = static_cast<unsigned char>(p);
        return kIOReturnSuccess;
    }
    ALOG_LOCATION();
    return status != kIOReturnSuccess ? status : kIOReturnNotFound;
}

IOReturn usbi_pipe_max_packet_size(UsbInterface *interface, unsigned char pipe,
                                   unsigned short *outMax) {
    assert(outMax && "outMax");
    platform::UsbPipeProperties properties;
    const IOReturn status = interface->getPipeProperties(pipe, &properties);
    if (status != kIOReturnSuccess) {
        ALOG_LOCATION();
        return status;
    }
    if (properties.maxPacketSize == 0) {
        ALOG_LOCATION();
        return kIOReturnNoBandwidth;
    }
    *outMax = properties.maxPacketSize;
    return kIOReturnSuccess;
}

IOReturn usbi_set_alt_interface(UsbInterface *interface, unsigned char alternate) {
    if (!interface)
        return kIOReturnSuccess;
    const IOReturn status = interface->setAlternateInterface(alternate);
    if (status != kIOReturnSuccess)
        ALOG_LOCATION();
    return status;
}

IOReturn usbi_framelist_create(UsbInterface *interface, unsigned char pipe, unsigned long count,
                               IsocFrame **outFrames, unsigned char **outPackets,
                               RunLoopSourceRef *outSource) {
    assert(outFrames && "outFrames");
    assert(outPackets && "outPackets");
    assert(outSource && "outSource");
    unsigned short maxPacket = 0;
    IOReturn status = usbi_pipe_max_packet_size(interface, pipe, &maxPacket);
    if (status != kIOReturnSuccess) {
        ALOG_LOCATION();
        return status;
    }
    IsocFrame *frames = new (std::nothrow) IsocFrame[count];
    // Zero-filled, one slot of maxPacket bytes per descriptor: 64 packets of 3072 bytes take
    // 196608. With nothrow, a failed allocation gives null and becomes a status below.
    unsigned char *packets = new (std::nothrow) unsigned char[count * maxPacket]();
    RunLoopSourceRef source;
    if (!frames || !packets) {
        ALOG_LOCATION();
        status = kIOReturnNoMemory;
    } else {
        for (unsigned long j = 0; j < count; ++j) {
            frames[j].frReqCount = maxPacket;
            // Any status but the in-flight key will do for a list not yet queued: usb_frame_wait
            // then returns at once instead of waiting for a packet that nobody requested.
            frames[j].mark(kIOReturnInvalid, 0);
        }
        status = interface->createInterfaceAsyncEventSource(&source);
        if (status != kIOReturnSuccess)
            ALOG_LOCATION();
    }
    if (status != kIOReturnSuccess) {
        // Copes with a half-built list, as null arrays and an empty source are accepted. The
        // out-pointers have not been touched yet.
        usbi_framelist_destroy(interface, &frames, &packets, count, &source);
        return status;
    }
    // Must be the run loop of the thread that will call usbi_pipe_read, because that call runs
    // only its own thread's loop.
    platform::RunLoop::current().addSource(source);
    *outFrames = frames;
    *outPackets = packets;
    *outSource = std::move(source);
    return kIOReturnSuccess;
}

IOReturn usbi_framelist_destroy(UsbInterface *interface, IsocFrame **frames,
                                unsigned char **packets, unsigned long /*count*/,
                                RunLoopSourceRef *source) {
    assert(frames && "frames");
    assert(packets && "packets");
    assert(source && "source");
    // A second call on the same variables does nothing, since the first one leaves all three
    // cleared.
    if (*frames && interface) {
        // The host may still be writing into the list: take it back first.
        const IOReturn status = interface->cancelIsochReads(*frames);
        if (status != kIOReturnSuccess)
            ALOG_LOCATION();
    }
    delete[] * frames;
    *frames = nullptr;
    delete[] * packets;
    *packets = nullptr;
    if (*source) {
        (*source)->invalidate();
        source->reset();
    }
    return kIOReturnSuccess;
}

IOReturn usbi_pipe_read(UsbInterface *interface, unsigned char pipe, IsocFrame *frames,
                        unsigned char *data, unsigned count, unsigned long long *ioFrame) {
    assert(ioFrame && "ioFrame");
    // Must come before the read is queued. Marking afterwards could overwrite the status of a
    // packet that had already completed, and its reader would wait for it again.
    markAll(frames, count, kUSBLowLatencyIsochTransferKey);
    *ioFrame += count / 8;
    // The start frame was advanced first: eight packets, one per microframe, fill a bus frame, so
    // 64 packets starting from frame 1000 are queued at 1008. The caller passes the same variable
    // each time to keep successive lists back to back.
    IOReturn status =
        interface->readIsochPipeAsync(pipe, data, *ioFrame, count, 1, frames, usb_nop, nullptr);
    if (status == kIOReturnIsoTooOld) {
        alogf("dropping packets");
        *ioFrame = 0;
        // Nothing was queued, so the in-flight marks must go, or usb_frame_wait would sit out its
        // limit on each packet. The stream parsers return this status without reading the data.
        markAll(frames, count, kIOReturnInvalid);
        status = kIOReturnSuccess;
    } else if (status != kIOReturnSuccess) {
        ALOG_LOCATION();
    }
    // Runs until no completion is pending. The reads complete into usb_nop, so this only empties
    // the loop; results are taken from the descriptors.
    while (platform::RunLoop::current().runOnce()) {
    }
    return status;
}

IOReturn usbi_get_bus_frame_number(UsbInterface *interface, unsigned long long *current_frame) {
    assert(current_frame && "current_frame");
    // uint64_t and unsigned long long can be distinct types of the same size, so the host fills a
    // local instead of the caller's variable.
    uint64_t frame = 0;
    const IOReturn status = interface->getBusFrameNumber(&frame);
    if (status != kIOReturnSuccess) {
        ALOG_LOCATION();
        return status;
    }
    *current_frame = frame;
    return kIOReturnSuccess;
}

IsocFrame *usb_frame_wait(IsocFrame *frame, std::stop_token stop) {
    assert(frame && "frame");
    if (frame->status() != kUSBLowLatencyIsochTransferKey)
        return frame;
    const platform::PacketWaitLimits limits{kPacketOverdue, kPacketOverdueOnceStopped};
    if (usb_host().waitForPacket(*frame, limits, stop) != kUSBLowLatencyIsochTransferKey)
        return frame;
    // Given up: stamp it ourselves, unless the host did so just now.
    IOReturn expected = kUSBLowLatencyIsochTransferKey;
    const IOReturn given = stop.stop_requested() ? kIOReturnAborted : kIOReturnNotResponding;
    // Swaps only if the packet is still in flight. If the host completed it in the meantime, its
    // status stands and nothing is logged.
    if (frame->frStatus.compare_exchange_strong(expected, given, std::memory_order_acq_rel))
        ALOG_LOCATION();
    return frame;
}

void usb_nop(void *, IOReturn, void *) {}

IOReturn usbi_request_raw(UsbInterface *interface, platform::UsbDeviceRequest *request) {
    assert(request && "request");
    IOReturn status = interface->controlRequest(0, *request);
    if (status == kIOUSBPipeStalled) {
        ALOG_LOCATION();
        interface->clearPipeStallBothEnds(0);
        // Sent again only once: a second stall is returned to the caller as kIOUSBPipeStalled.
        status = interface->controlRequest(0, *request);
    }
    if (status != kIOReturnSuccess) {
        ALOG_LOCATION();
        return status;
    }
    // A successful status alone is not enough: with wLength 4 and wLenDone 2 the request still
    // fails.
    if (request->wLenDone != request->wLength) {
        ALOG_LOCATION();
        return kIOUSBNotSent2Err;
    }
    return kIOReturnSuccess;
}
