#pragma once

// The driver's USB access layer: finds the TQ500, opens interfaces, finds
// pipes, creates and queues isochronous frame lists, waits for packets and
// sends control requests with one stall recovery. Every routine returns a
// status (0 = kIOReturnSuccess) and logs a location line where a step
// fails. The routines keep no state; they run on the USB host in use
// (usb_host()).
//
// Out-pointers must be given: a missing one stops the program.
//
// A frame list belongs to the thread that created it: completions of its
// reads are delivered through that thread's run loop, which usbi_pipe_read
// runs, so create, read and destroy a list on one reader thread.

#include "Platform/usb/host.h"
#include "Platform/usb/isoc_frame.h"
#include "Platform/usb/run_loop.h"
#include "Platform/usb/simulated_tq500.h"

#include <chrono>
#include <memory>
#include <stop_token>

// References handed out by the layer; holding one is holding the object.
using UsbServiceRef = std::shared_ptr<platform::UsbService>;
using UsbDeviceRef = std::shared_ptr<platform::UsbDevice>;
using UsbInterfaceRef = std::shared_ptr<platform::UsbInterface>;
using RunLoopSourceRef = std::shared_ptr<platform::RunLoopSource>;

// USB ids of the TQ500.
inline constexpr unsigned kTQ500VendorID = 0x0572;
inline constexpr unsigned kTQ500ProductID = 0x8B30;

// How long usb_frame_wait waits for a packet past its due time, and once
// the caller's stop has been requested.
inline constexpr std::chrono::seconds kPacketOverdue{1};
inline constexpr std::chrono::milliseconds kPacketOverdueOnceStopped{100};

// The USB host in use: the one installed with usb_set_host, else the
// simulated TQ500 (real time, with a tone and its chips' registers) when
// TQ500_SIMULATOR is set in the environment, else the real bus through
// libusb. Any thread. The programs' simulated TQ500 is one device for all
// processes of the user: while one has it open, the others' sessions fail
// to open it with kIOReturnExclusiveAccess, as with the real device. With
// TQ500_SIMULATOR=sync-marks its picture flashes white, with a click in its
// sound at the same instant, once every 30 pictures (about a second) for
// its first hour on the bus, so that a recording's picture and sound can be
// measured against each other.
platform::UsbHost &usb_host();
// The simulated TQ500 that TQ500_SIMULATOR stands for, on the given bus
// clock: a tone as its sound and its chips' register model behind the
// bridge, which answers every request of a chip bring-up.
std::unique_ptr<platform::SimulatedTq500>
usb_simulated_tq500(platform::SimulatedTq500::Clock clock);
// Installs a host for the whole process (tests); nullptr restores the
// default. The host must outlive its installation.
void usb_set_host(platform::UsbHost *host);

// Installs a host for the lifetime of the object.
class ScopedUsbHost {
public:
    explicit ScopedUsbHost(platform::UsbHost &host);
    ~ScopedUsbHost();
    ScopedUsbHost(const ScopedUsbHost &) = delete;
    ScopedUsbHost &operator=(const ScopedUsbHost &) = delete;

private:
    platform::UsbHost *mPrevious;
};

// The first attached device with these ids; kIOReturnNoDevice (and *out
// unchanged) when there is none.
IOReturn usb_find(unsigned vendor, unsigned product, UsbServiceRef *out);

// The device object of a found device.
IOReturn usb_device_get(const UsbServiceRef &service, UsbDeviceRef *out);

// The index-th interface of the device (counted from 0), opened;
// kIOUSBInterfaceNotFound past the last.
IOReturn usbd_interface_open(platform::UsbDevice *device, unsigned index, UsbInterfaceRef *out);

// Opens interface `index`, selects `alternate` and finds a pipe of the type
// and direction with a maximum packet size of at least 1.
IOReturn usbd_find_pipe(platform::UsbDevice *device, unsigned char index, unsigned short alternate,
                        unsigned char type, unsigned char direction, UsbInterfaceRef *outInterface,
                        unsigned char *outPipe);

// The first pipe (0 to n) whose direction and type match (kUsbAnyDirection
// and kUsbAnyType match any) with a maximum packet size of at least
// *maxPacket; its properties are written back through the five pointers.
// No match: the status of the last pipe examined (kIOReturnNoBandwidth when
// it matched but was too small), kIOReturnNotFound in place of 0.
IOReturn usbi_pipe_search(platform::UsbInterface *interface, unsigned char *direction,
                          unsigned char *type, unsigned short *maxPacket, unsigned char *interval,
                          unsigned char *pipe);

// A pipe's maximum packet size; kIOReturnNoBandwidth when it is 0.
IOReturn usbi_pipe_max_packet_size(platform::UsbInterface *interface, unsigned char pipe,
                                   unsigned short *outMax);

// Selects an alternate setting; 0 when no interface is given.
IOReturn usbi_set_alt_interface(platform::UsbInterface *interface, unsigned char alternate);

// A frame list of `count` packets for the pipe: the descriptors (status
// kIOReturnInvalid, requested count the maximum packet size), a data buffer
// of count x the maximum packet size, and the interface's event source,
// added to the calling thread's run loop.
IOReturn usbi_framelist_create(platform::UsbInterface *interface, unsigned char pipe,
                               unsigned long count, platform::IsocFrame **outFrames,
                               unsigned char **outPackets, RunLoopSourceRef *outSource);

// Cancels the list's reads still queued and waits until the host has let go
// of them, then frees the list and invalidates the source; clears all three.
IOReturn usbi_framelist_destroy(platform::UsbInterface *interface, platform::IsocFrame **frames,
                                unsigned char **packets, unsigned long count,
                                RunLoopSourceRef *source);

// Marks the list in flight, advances *ioFrame by count / 8 and queues the
// read at that frame; then delivers pending completions. A start frame the
// host calls too old logs "dropping packets", sets *ioFrame to 0 (the
// caller resynchronises), marks every packet kIOReturnInvalid and counts as
// success.
IOReturn usbi_pipe_read(platform::UsbInterface *interface, unsigned char pipe,
                        platform::IsocFrame *frames, unsigned char *data, unsigned count,
                        unsigned long long *ioFrame);

IOReturn usbi_get_bus_frame_number(platform::UsbInterface *interface,
                                   unsigned long long *current_frame);

// Waits while the packet is in flight. A packet still in flight
// kPacketOverdue after it was due completes with kIOReturnNotResponding;
// once `stop` is requested, one still in flight kPacketOverdueOnceStopped
// after it was due completes with kIOReturnAborted. Returns the frame.
platform::IsocFrame *usb_frame_wait(platform::IsocFrame *frame, std::stop_token stop = {});

// Completion that does nothing: the readers poll the descriptors instead.
void usb_nop(void *refcon, IOReturn result, void *arg);

// A control request on pipe 0. A stall is cleared on both ends and the
// request sent once more. A transfer shorter than wLength gives
// kIOUSBNotSent2Err.
IOReturn usbi_request_raw(platform::UsbInterface *interface, platform::UsbDeviceRequest *request);
