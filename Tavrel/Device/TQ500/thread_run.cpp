// The run thread of a capture session: opens and configures the device,
// opens the video interface, brings up the chip stack, runs the two readers
// until both have ended and takes everything down again, holding run_lock
// from its first step to its last.

#include "Tavrel/Device/TQ500/Device.h"

#include "Platform/app/threads.h"
#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Device/TQ500/chip_stack.h"
#include "Tavrel/Device/TQ500/io_strerror.h"

namespace {

constexpr int kOpenAttempts = 2;
constexpr unsigned kOpenRetryMs = 1000;
constexpr unsigned kVideoInterfaceIndex = 3;

// The checks of the device-open chain log their place without a newline.
#define OPEN_CHECK_LOCATION() alogf("%s:%d", __FILE_NAME__, __LINE__)

// Open, reset, configuration descriptor 0, its configuration: each call only
// while the attempt still succeeds, and after a failure every later check
// logs too. *opened tells whether the open succeeded.
IOReturn open_attempt(platform::UsbDevice &usb, bool *opened) {
    IOReturn status = usb.open();
    *opened = status == kIOReturnSuccess;
    if (status != kIOReturnSuccess)
        OPEN_CHECK_LOCATION();
    if (status == kIOReturnSuccess)
        status = usb.resetDevice();
    if (status != kIOReturnSuccess)
        OPEN_CHECK_LOCATION();
    platform::UsbConfigurationDescriptor configuration;
    if (status == kIOReturnSuccess)
        status = usb.getConfigurationDescriptor(0, &configuration);
    if (status != kIOReturnSuccess)
        OPEN_CHECK_LOCATION();
    if (status == kIOReturnSuccess)
        status = usb.setConfiguration(configuration.bConfigurationValue);
    if (status != kIOReturnSuccess)
        OPEN_CHECK_LOCATION();
    return status;
}

// At most two attempts, each failure followed by a 1 s sleep. A device the
// failed attempt opened is closed first, so that the next one can open it.
IOReturn open_device(platform::UsbDevice &usb, bool *opened) {
    IOReturn status = kIOReturnError;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        status = open_attempt(usb, opened);
        if (status == kIOReturnSuccess)
            return status;
        if (*opened) {
            usb.close();
            *opened = false;
        }
        IOSleep(kOpenRetryMs);
    }
    return status;
}

// A reader that cannot be started counts as ended at once, so that the run
// thread does not wait for it.
void start_reader(Device *device, void (*body)(Device *, std::stop_token), std::stop_token stop) {
    if (platform::startDetachedThread([device, body, stop] { body(device, stop); }))
        return;
    ALOG_LOCATION();
    device->noteSessionFailure(kIOReturnNoResources);
    std::lock_guard<std::mutex> done(device->done_lock);
    ++device->readers_done;
}

} // namespace

void thread_run(Device *device, std::stop_token stop) {
    {
        std::lock_guard<std::mutex> run(device->run_lock);
        platform::UsbHost &host = usb_host();
        const int observer =
            host.addDeviceLeftObserver([device](uint16_t vendor, uint16_t product) {
                if (vendor == kTQ500VendorID && product == kTQ500ProductID)
                    device->reportDisconnect();
            });

        platform::UsbDevice *usb = device->usb_device.get();
        bool deviceOpen = false;
        IOReturn status = usb ? open_device(*usb, &deviceOpen) : kIOReturnNoDevice;
        if (status != kIOReturnSuccess)
            ALOG_LOCATION();

        UsbInterfaceRef video; // set only once opened
        if (status == kIOReturnSuccess) {
            status = usbd_interface_open(usb, kVideoInterfaceIndex, &video);
            if (status == kIOReturnSuccess)
                status = video->open();
            if (status != kIOReturnSuccess)
                ALOG_LOCATION();
        }

        ChipStack *chips = nullptr;
        Varnel *decoder = nullptr;
        if (status == kIOReturnSuccess) {
            alogf("initializing device...!");
            // A failed step logs its own location line.
            status = chip_stack_bring_up(device, video.get(), &chips, &decoder);
        }

        if (status == kIOReturnSuccess) {
            {
                std::lock_guard<std::mutex> done(device->done_lock);
                device->readers_done = 0;
            }
            device->decoder = decoder;
            device->video_interface = video.get();
            start_reader(device, thread_read_video, stop);
            start_reader(device, thread_read_audio, stop);
            std::unique_lock<std::mutex> done(device->done_lock);
            device->done_cond.wait(done, [device] { return device->readers_done >= 2; });
        }

        alogf("run thread ending %s\n", io_status_name(status));
        device->decoder = nullptr;
        device->video_interface = nullptr;
        chip_stack_tear_down(&chips);
        if (video) {
            video->close();
            video.reset();
        }
        if (deviceOpen)
            usb->close();
        host.removeDeviceLeftObserver(observer);
        if (status != kIOReturnSuccess)
            device->session_status = status;
        device->finished.store(true, std::memory_order_release);
    }
    device->release();
}
