/*
 * Implements a USB host on libusb with IOKit-style status codes. A host finds a service, the
 * service makes a device and the device makes interfaces; they share one LibusbContext, which
 * therefore outlives the host object while any of them is held. One event thread runs the libusb
 * callbacks, which stamp packet descriptors, post completions and free finished reads. An
 * isochronous read is split into transfers and stays in a list guarded by readsMutex until its
 * last transfer is called back. The order for reading is: open the device, open the interface,
 * create its event source, read.
 */
#include "Platform/usb/libusb_host.h"

#include "Platform/usb/device_left_observers.h"
#include "Platform/usb/libusb_status.h"
#include "Platform/usb/packet_signal.h"
#include "Platform/usb/run_loop.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Packets per libusb transfer: descriptors are stamped when a transfer
// ends, so this sets how often the reader sees progress.
constexpr uint32_t kPacketsPerTransfer = 32;
// A device that does not answer holds the caller of controlRequest() for up to a second. Zero
// would mean no limit to libusb.
constexpr unsigned kControlTimeoutMs = 1000;

using SteadyTime = std::chrono::steady_clock::time_point;

// Maximum bytes per (micro)frame of an endpoint: bits 0-10 of
// wMaxPacketSize, times 1 + bits 11-12 (high-bandwidth transactions).
uint16_t endpointMaxPacketSize(uint16_t wMaxPacketSize) {
    // Example: 0x1400 has 1024 in its low bits and 2 in bits 11-12, so the result is 1024 * 3 =
    // 3072. The largest possible result, 2047 * 4 = 8188, fits 16 bits.
    return static_cast<uint16_t>((wMaxPacketSize & 0x7FF) * (1 + ((wMaxPacketSize >> 11) & 3)));
}

// Declared early because IsocRead keeps pointers to both classes, which are defined further down.
class LibusbDevice;
class LibusbInterface;

struct IsocRead;

// One libusb transfer of a read: a run of the read's packets.
struct IsocPart {
    // Owned by the part. freeRead() releases it, also when it was never submitted.
    libusb_transfer *transfer = nullptr;
    IsocRead *read = nullptr;
    // Index into the read's frames. A read of 70 packets has parts starting at 0, 32 and 64, the
    // last with 6 packets.
    uint32_t firstPacket = 0;
    // Set once libusb has accepted the transfer and cleared in its callback, both under
    // readsMutex; cancelReads() cancels only the parts that have it set.
    bool inFlight = false;
};

// A queued isochronous read; lives in LibusbContext::reads.
struct IsocRead {
    LibusbContext *context = nullptr;
    // This pointer and the next only serve to tell whose read it is when reads are cancelled; they
    // are compared, not followed.
    const LibusbDevice *device = nullptr;
    const LibusbInterface *interface = nullptr;
    // The caller's array of count descriptors. The event thread writes to it, so it must stay
    // valid until the last part was called back.
    IsocFrame *frames = nullptr;
    uint32_t count = 0;
    // libusb holds the address of each element as user_data, so the vector must not grow after it
    // is filled.
    std::vector<IsocPart> parts; // sized once, before the first submission
    unsigned inFlight = 0;       // parts not yet called back
    bool cancelling = false;     // the canceller frees the read, not the callback
    // Keeps the first failure of a whole transfer. Errors of single packets do not show here, only
    // in their descriptors.
    IOReturn result = kIOReturnSuccess;
    std::shared_ptr<RunLoopSource> source;
    UsbCompletion completion = nullptr;
    void *refcon = nullptr;
    SteadyTime start;                      // when its first packet begins on the bus
    std::chrono::nanoseconds packetPeriod; // one packet per (micro)frame
};

} // namespace

// Holds what all objects of one host share: the libusb context, the event thread, the queued reads
// and the clock origin. The last shared_ptr to go ends it.
class LibusbContext {
public:
    LibusbContext();
    ~LibusbContext();

    // Counts milliseconds on the host's steady clock, the length of a USB frame, and not the bus's
    // own counter. It starts at 1: 2500 ms after construction it gives 2501.
    uint64_t frameNumber() const {
        const auto elapsed = std::chrono::steady_clock::now() - mOrigin;
        return 1 + static_cast<uint64_t>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
    // Same origin as frameNumber(). Packet completion times come from here, so they can be
    // compared with each other across reads and devices of this context.
    uint64_t microseconds() const {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - mOrigin)
                                         .count());
    }

    // Cancels the matching reads and waits until libusb has called back
    // every transfer of them; then frees them. Not on the event thread.
    template <typename Match> void cancelReads(Match match);

    // Stays null when libusb_init() failed; the destructor takes that as the sign that no thread
    // was started.
    libusb_context *context = nullptr;
    IOReturn initStatus = kIOReturnSuccess;
    DeviceLeftObservers leftObservers;
    PacketSignal packets;

    // Taken by the event thread in each isochronous callback, so it must not be held while waiting
    // for one, except through readsDone, which releases it.
    std::mutex readsMutex;
    std::condition_variable readsDone;          // a read's last part was called back
    std::list<std::unique_ptr<IsocRead>> reads; // guarded by readsMutex

private:
    static int LIBUSB_CALL onHotplug(libusb_context *, libusb_device *device, libusb_hotplug_event,
                                     void *user);
    void runEvents();

    SteadyTime mOrigin = std::chrono::steady_clock::now();
    // Atomic because the destroying thread writes it while the event thread reads it without a
    // lock.
    std::atomic<bool> mStopping{false};
    std::thread mEventThread;
    bool mHotplugRegistered = false;
    libusb_hotplug_callback_handle mHotplug = 0;
};

namespace {

// Call with readsMutex held and no part in flight. Removing the list entry destroys the read, so
// the pointer is dead afterwards.
void freeRead(std::list<std::unique_ptr<IsocRead>> &reads, IsocRead *read) {
    for (IsocPart &part : read->parts)
        libusb_free_transfer(part.transfer);
    reads.remove_if([&](const auto &owned) { return owned.get() == read; });
}

// Runs on the event thread once per transfer, whether it completed, failed or was cancelled. It
// stamps the transfer's packets, and the last part to arrive also finishes the read.
void LIBUSB_CALL onIsocTransfer(libusb_transfer *transfer) {
    auto *part = static_cast<IsocPart *>(transfer->user_data);
    IsocRead *read = part->read;
    LibusbContext *context = read->context;
    // Taken once, so all packets of a transfer, up to 32, carry the same time.
    const uint64_t now = context->microseconds();
    {
        std::lock_guard lock(context->readsMutex);
        const bool whole = transfer->status == LIBUSB_TRANSFER_COMPLETED;
        const IOReturn failure = ioReturnFromTransferStatus(transfer->status);
        for (int i = 0; i < transfer->num_iso_packets; ++i) {
            const libusb_iso_packet_descriptor &packet = transfer->iso_packet_desc[i];
            IsocFrame &frame = read->frames[part->firstPacket + i];
            // Packet results count only if the transfer as a whole completed. Otherwise each of
            // its packets gets the transfer's failure and a count of 0.
            if (whole) {
                const IOReturn status =
                    ioReturnFromIsocPacket(packet.status, packet.actual_length, packet.length);
                // The cast loses nothing: the length asked for came from the 16-bit frReqCount,
                // and a packet does not receive more than that.
                frame.complete(status, static_cast<uint16_t>(packet.actual_length), now);
            } else {
                frame.complete(failure, 0, now);
            }
        }
        if (!whole && read->result == kIOReturnSuccess)
            read->result = failure;
        part->inFlight = false;
        // submit and callback both change this count under readsMutex, so exactly one callback
        // sees it reach zero.
        if (--read->inFlight == 0) {
            if (read->source) {
                // The values are copied into the closure because the read may be freed before the
                // completion runs. A cancelled read posts its completion too.
                read->source->post([completion = read->completion, refcon = read->refcon,
                                    result = read->result,
                                    frames = read->frames] { completion(refcon, result, frames); });
            }
            // With cancelling set, cancelReads() still looks at this read and frees it itself;
            // freeing it here would leave that function with a dangling pointer.
            if (!read->cancelling)
                freeRead(context->reads, read);
            context->readsDone.notify_all();
        }
    }
    // Comes after the stamping, so a woken reader finds the new statuses, and after the unlock, so
    // it can take readsMutex at once.
    context->packets.notifyAll();
}

} // namespace

// A constructor cannot return a status, so a failed libusb_init() is kept in initStatus, and
// findDevice() hands it on.
LibusbContext::LibusbContext() {
    const int error = libusb_init(&context);
    if (error != 0) {
        initStatus = ioReturnFromLibusbError(error);
        context = nullptr;
        return;
    }
    // Where libusb has no hotplug support, nothing is registered and the observers are not
    // notified of a device that left.
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        mHotplugRegistered =
            libusb_hotplug_register_callback(
                context, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_NO_FLAGS,
                LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                &LibusbContext::onHotplug, this, &mHotplug) == LIBUSB_SUCCESS;
    }
    // Started last, when all members are built and the hotplug callback is registered, since the
    // thread uses them at once.
    mEventThread = std::thread([this] { runEvents(); });
}

LibusbContext::~LibusbContext() {
    if (!context)
        return;
    // Set before the interrupt, so that the woken event loop sees it and ends.
    mStopping = true;
    libusb_interrupt_event_handler(context);
    if (mEventThread.get_id() == std::this_thread::get_id()) {
        // The last reference went inside a callback: the event thread cannot
        // join itself, and the context cannot end under its own handler.
        mEventThread.detach();
        return;
    }
    // After the join no callback can be running, which is what makes it possible to deregister and
    // then end the libusb context.
    mEventThread.join();
    if (mHotplugRegistered)
        libusb_hotplug_deregister_callback(context, mHotplug);
    libusb_exit(context);
}

void LibusbContext::runEvents() {
    while (!mStopping) {
        // 100 ms. The loop looks at mStopping at least that often when the bus is quiet.
        timeval timeout{0, 100 * 1000};
        libusb_handle_events_timeout_completed(context, &timeout, nullptr);
    }
}

// Called from the event thread for a device that left. Observers get vendor and product only, so
// two devices of the same model look alike to them.
int LIBUSB_CALL LibusbContext::onHotplug(libusb_context *, libusb_device *device,
                                         libusb_hotplug_event, void *user) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) == 0)
        static_cast<LibusbContext *>(user)->leftObservers.notify(descriptor.idVendor,
                                                                 descriptor.idProduct);
    return 0; // stay registered
}

// Works in three steps: mark and collect under the lock, cancel without it, then wait and free
// under it again. On the event thread the wait would never end, because the callbacks it waits for
// run there.
template <typename Match> void LibusbContext::cancelReads(Match match) {
    std::unique_lock lock(readsMutex);
    std::vector<IsocRead *> cancelled;
    std::vector<libusb_transfer *> inFlight;
    for (const auto &read : reads) {
        if (!match(*read))
            continue;
        // From here on the callback leaves the read allocated, so the pointers collected below
        // outlast the unlock.
        read->cancelling = true;
        cancelled.push_back(read.get());
        for (const IsocPart &part : read->parts)
            if (part.inFlight)
                inFlight.push_back(part.transfer);
    }
    if (cancelled.empty())
        return;
    // libusb calls back on the event thread, which takes readsMutex; the
    // transfers stay allocated because their reads are marked cancelling.
    lock.unlock();
    // Cancelling only asks; the callback follows later. A transfer that finished in the meantime
    // makes the call fail, which may be ignored because its callback comes or came anyway.
    for (libusb_transfer *transfer : inFlight)
        libusb_cancel_transfer(transfer);
    lock.lock();
    // The count of parts in flight, not the wake-up, decides: readsDone is shared by all reads, so
    // it may be signalled for another one.
    readsDone.wait(lock, [&] {
        return std::all_of(cancelled.begin(), cancelled.end(),
                           [](const IsocRead *read) { return read->inFlight == 0; });
    });
    for (IsocRead *read : cancelled)
        freeRead(reads, read);
}

namespace {

// A device that can be opened. Opening claims all interfaces of the active configuration at once,
// so the interface objects claim nothing themselves. shared_from_this lets them keep the device
// alive.
class LibusbDevice final : public UsbDevice, public std::enable_shared_from_this<LibusbDevice> {
public:
    LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device *device)
        : mContext(std::move(context)), mDevice(libusb_ref_device(device)) {}
    // Queued reads hold a raw pointer to this device, so close() must cancel them before the
    // object goes.
    ~LibusbDevice() override {
        close();
        libusb_unref_device(mDevice);
    }

    // Opening twice is harmless: the second call finds the handle and reports success. A failure
    // leaves the device closed, never half open.
    IOReturn open() override {
        std::lock_guard lock(mMutex);
        if (mHandle)
            return kIOReturnSuccess;
        int error = libusb_open(mDevice, &mHandle);
        if (error != 0) {
            mHandle = nullptr;
            return ioReturnFromLibusbError(error);
        }
        // Has to precede the claims, since libusb detaches a kernel driver at the moment an
        // interface is claimed.
        libusb_set_auto_detach_kernel_driver(mHandle, 1); // not every platform can
        const IOReturn status = claimInterfaces();
        if (status != kIOReturnSuccess) {
            libusb_close(mHandle);
            mHandle = nullptr;
        }
        return status;
    }

    // Reads are cancelled first because libusb needs the handle until their transfers are called
    // back. The device's mutex is not held during that wait. Not to be called on the event thread,
    // as cancelReads() blocks.
    IOReturn close() override {
        mContext->cancelReads([this](const IsocRead &read) { return read.device == this; });
        std::lock_guard lock(mMutex);
        if (!mHandle)
            return kIOReturnSuccess;
        releaseInterfaces();
        libusb_close(mHandle);
        mHandle = nullptr;
        mAlternates.clear();
        return kIOReturnSuccess;
    }

    IOReturn resetDevice() override {
        std::lock_guard lock(mMutex);
        if (!mHandle)
            return kIOReturnNotOpen;
        const int error = libusb_reset_device(mHandle);
        // NOT_FOUND: the device came back as another device.
        if (error == LIBUSB_ERROR_NOT_FOUND)
            return kIOReturnNoDevice;
        mAlternates.clear();
        return ioReturnFromLibusbError(error);
    }

    IOReturn getConfigurationDescriptor(uint8_t index,
                                        UsbConfigurationDescriptor *descriptor) override {
        libusb_config_descriptor *config = nullptr;
        // Works on the device and not the handle, so the descriptor can be read before open().
        const int error = libusb_get_config_descriptor(mDevice, index, &config);
        if (error == LIBUSB_ERROR_NOT_FOUND)
            return kIOUSBConfigNotFound;
        if (error != 0)
            return ioReturnFromLibusbError(error);
        *descriptor = {config->wTotalLength,   config->bNumInterfaces, config->bConfigurationValue,
                       config->iConfiguration, config->bmAttributes,   config->MaxPower};
        libusb_free_config_descriptor(config);
        return kIOReturnSuccess;
    }

    // Setting the value that is already active changes nothing and keeps claims and alternates.
    // Otherwise the steps are release, set, forget alternates, claim again.
    IOReturn setConfiguration(uint8_t value) override {
        std::lock_guard lock(mMutex);
        if (!mHandle)
            return kIOReturnNotOpen;
        int active = 0;
        int error = libusb_get_configuration(mHandle, &active);
        if (error != 0)
            return ioReturnFromLibusbError(error);
        if (active == value)
            return kIOReturnSuccess;
        // libusb refuses to change the configuration while interfaces are claimed.
        releaseInterfaces();
        error = libusb_set_configuration(mHandle, value);
        mAlternates.clear();
        // Done even if the change failed, so that the interfaces of whichever configuration is
        // active are claimed again. The error of the change itself wins over that of the claim.
        const IOReturn reclaimed = claimInterfaces();
        return error != 0 ? ioReturnFromLibusbError(error) : reclaimed;
    }

    IOReturn
    createInterfaceIterator(std::vector<std::shared_ptr<UsbInterface>> *interfaces) override;

    // Interface state, shared by the interface objects of this device.
    libusb_device *device() const { return mDevice; }
    const std::shared_ptr<LibusbContext> &context() const { return mContext; }
    std::mutex &mutex() const { return mMutex; }
    libusb_device_handle *handleLocked() const { return mHandle; }
    // An interface without an entry is on alternate 0, the setting it has after its configuration
    // was set. The caller holds mutex(), as for all the Locked methods.
    uint8_t alternateLocked(uint8_t interfaceNumber) const {
        auto found = mAlternates.find(interfaceNumber);
        return found == mAlternates.end() ? 0 : found->second;
    }
    void setAlternateLocked(uint8_t interfaceNumber, uint8_t alternate) {
        mAlternates[interfaceNumber] = alternate;
    }

private:
    // Call with mMutex held and an open handle. It claims all or nothing: the first failure ends
    // the loop and the interfaces already claimed are released.
    IOReturn claimInterfaces() {
        libusb_config_descriptor *config = nullptr;
        const int error = libusb_get_active_config_descriptor(mDevice, &config);
        if (error == LIBUSB_ERROR_NOT_FOUND)
            return kIOReturnSuccess; // unconfigured: nothing to claim yet
        if (error != 0)
            return ioReturnFromLibusbError(error);
        IOReturn status = kIOReturnSuccess;
        for (int i = 0; i < config->bNumInterfaces && status == kIOReturnSuccess; ++i) {
            if (config->interface[i].num_altsetting < 1)
                continue;
            // The number comes from the descriptor, because interface numbers need not equal the
            // position i.
            const int number = config->interface[i].altsetting[0].bInterfaceNumber;
            const int claim = libusb_claim_interface(mHandle, number);
            if (claim == 0)
                mClaimed.push_back(number);
            else
                status = ioReturnFromLibusbError(claim);
        }
        libusb_free_config_descriptor(config);
        if (status != kIOReturnSuccess)
            releaseInterfaces();
        return status;
    }

    // Needs mMutex, and must run before libusb_close() while mHandle is still valid. Clearing the
    // list makes a second call do nothing.
    void releaseInterfaces() {
        for (int number : mClaimed)
            libusb_release_interface(mHandle, number);
        mClaimed.clear();
    }

    std::shared_ptr<LibusbContext> mContext;
    libusb_device *mDevice;
    mutable std::mutex mMutex;
    libusb_device_handle *mHandle = nullptr; // guarded by mMutex
    std::vector<int> mClaimed;               // guarded by mMutex
    std::map<uint8_t, uint8_t> mAlternates;  // interface number -> alternate; guarded by mMutex
};

// One interface of an open device. Its shared_ptr keeps the device alive, and its state is guarded
// by the device's mutex. Pipe 0 is the control pipe; pipes from 1 are positions in the endpoint
// list of the current alternate, so their meaning can change with setAlternateInterface().
class LibusbInterface final : public UsbInterface {
public:
    LibusbInterface(std::shared_ptr<LibusbDevice> device, uint8_t number)
        : mDevice(std::move(device)), mNumber(number) {}
    ~LibusbInterface() override { close(); }

    // Only marks the interface as open; the claim was made by the device, which has to be opened
    // first.
    IOReturn open() override {
        std::lock_guard lock(mDevice->mutex());
        if (!mDevice->handleLocked())
            return kIOReturnNotOpen;
        mOpen = true;
        return kIOReturnSuccess;
    }

    // Ends this interface's own reads and leaves the device open with its claims. It waits for the
    // event thread and so must not run on it.
    IOReturn close() override {
        mDevice->context()->cancelReads(
            [this](const IsocRead &read) { return read.interface == this; });
        std::lock_guard lock(mDevice->mutex());
        mOpen = false;
        return kIOReturnSuccess;
    }

    IOReturn setAlternateInterface(uint8_t alternate) override {
        std::lock_guard lock(mDevice->mutex());
        if (!mOpen || !mDevice->handleLocked())
            return kIOReturnNotOpen;
        const int error =
            libusb_set_interface_alt_setting(mDevice->handleLocked(), mNumber, alternate);
        // Recorded only on success, since withAlternate() uses the number to choose the descriptor
        // that matches the device's real setting.
        if (error == 0)
            mDevice->setAlternateLocked(mNumber, alternate);
        return ioReturnFromLibusbError(error);
    }

    IOReturn getNumEndpoints(uint8_t *count) override {
        return withAlternate([&](const libusb_interface_descriptor &setting) {
            *count = setting.bNumEndpoints;
            return kIOReturnSuccess;
        });
    }

    IOReturn getPipeProperties(uint8_t pipe, UsbPipeProperties *properties) override {
        // The control endpoint appears in no interface descriptor, so its packet size is taken
        // from the device descriptor.
        if (pipe == 0) {
            libusb_device_descriptor descriptor{};
            const int error = libusb_get_device_descriptor(mDevice->device(), &descriptor);
            if (error != 0)
                return ioReturnFromLibusbError(error);
            *properties = {kUsbAnyDirection, 0, kUsbControl, descriptor.bMaxPacketSize0, 0};
            return kIOReturnSuccess;
        }
        return withAlternate([&](const libusb_interface_descriptor &setting) {
            if (pipe > setting.bNumEndpoints)
                return kIOUSBUnknownPipeErr;
            // Pipes count from 1 and the array from 0. An address of 0x81 in the descriptor gives
            // direction in and number 1.
            const libusb_endpoint_descriptor &endpoint = setting.endpoint[pipe - 1];
            properties->direction =
                (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? kUsbIn : kUsbOut;
            properties->number = endpoint.bEndpointAddress & 0x0F;
            properties->transferType = endpoint.bmAttributes & 0x03; // same numbering
            properties->maxPacketSize = endpointMaxPacketSize(endpoint.wMaxPacketSize);
            properties->interval = endpoint.bInterval;
            return kIOReturnSuccess;
        });
    }

    IOReturn getBandwidthAvailable(uint32_t *bytesPerFrame) override {
        *bytesPerFrame = 0;
        return kIOReturnUnsupported; // libusb cannot tell
    }

    IOReturn getBusFrameNumber(uint64_t *frame) override {
        *frame = mDevice->context()->frameNumber();
        return kIOReturnSuccess;
    }

    IOReturn controlRequest(uint8_t pipe, UsbDeviceRequest &request) override {
        // Cleared first, so a request that fails on any path reports 0 bytes.
        request.wLenDone = 0;
        if (pipe != 0)
            return kIOReturnBadArgument;
        std::unique_lock lock(mDevice->mutex());
        libusb_device_handle *handle = mDevice->handleLocked();
        if (!mOpen || !handle)
            return kIOReturnNotOpen;
        lock.unlock(); // a control transfer may take up to the timeout
        const int result = libusb_control_transfer(
            handle, request.bmRequestType, request.bRequest, request.wValue, request.wIndex,
            static_cast<unsigned char *>(request.pData), request.wLength, kControlTimeoutMs);
        if (result < 0)
            return ioReturnFromLibusbError(result);
        // May be less than wLength: a short answer is a success, and the caller has to look at
        // this count.
        request.wLenDone = static_cast<uint32_t>(result);
        return kIOReturnSuccess;
    }

    // The endpoint lookup stands before the lock because withAlternate() takes the same mutex,
    // which is not recursive; the other order would deadlock. Pipe 0 keeps address 0.
    IOReturn clearPipeStallBothEnds(uint8_t pipe) override {
        uint8_t address = 0;
        if (pipe != 0) {
            const IOReturn status = withAlternate([&](const libusb_interface_descriptor &setting) {
                if (pipe > setting.bNumEndpoints)
                    return kIOUSBUnknownPipeErr;
                address = setting.endpoint[pipe - 1].bEndpointAddress;
                return kIOReturnSuccess;
            });
            if (status != kIOReturnSuccess)
                return status;
        }
        std::lock_guard lock(mDevice->mutex());
        if (!mOpen || !mDevice->handleLocked())
            return kIOReturnNotOpen;
        return ioReturnFromLibusbError(libusb_clear_halt(mDevice->handleLocked(), address));
    }

    // Needed before the first isochronous read, which is refused while mSource is empty or no
    // longer valid.
    IOReturn createInterfaceAsyncEventSource(std::shared_ptr<RunLoopSource> *source) override {
        std::lock_guard lock(mDevice->mutex());
        *source = heldOrNewSource(mSource);
        return kIOReturnSuccess;
    }

    IOReturn readIsochPipeAsync(uint8_t pipe, uint8_t *data, uint64_t frameStart, uint32_t count,
                                uint32_t updateFrequency, IsocFrame *frames,
                                UsbCompletion completion, void *refcon) override;

    // Reads are told apart by the start of their descriptor array. After the return libusb no
    // longer writes to that array for them. Finding no such read is also a success.
    IOReturn cancelIsochReads(const IsocFrame *frames) override {
        mDevice->context()->cancelReads([this, frames](const IsocRead &read) {
            return read.interface == this && read.frames == frames;
        });
        return kIOReturnSuccess;
    }

private:
    // Calls use with the descriptor of this interface's current alternate. The descriptor is freed
    // before the return, so use must copy what it needs. The mutex is already released when use
    // runs.
    template <typename Use> IOReturn withAlternate(Use use) {
        libusb_config_descriptor *config = nullptr;
        const int error = libusb_get_active_config_descriptor(mDevice->device(), &config);
        if (error != 0)
            return error == LIBUSB_ERROR_NOT_FOUND ? kIOUSBConfigNotFound
                                                   : ioReturnFromLibusbError(error);
        uint8_t alternate = 0;
        {
            std::lock_guard lock(mDevice->mutex());
            alternate = mDevice->alternateLocked(mNumber);
        }
        IOReturn status = kIOUSBInterfaceNotFound;
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface &interface = config->interface[i];
            for (int a = 0; a < interface.num_altsetting; ++a) {
                const libusb_interface_descriptor &setting = interface.altsetting[a];
                if (setting.bInterfaceNumber == mNumber && setting.bAlternateSetting == alternate)
                    status = use(setting);
            }
        }
        libusb_free_config_descriptor(config);
        return status;
    }

    std::shared_ptr<LibusbDevice> mDevice;
    const uint8_t mNumber;
    bool mOpen = false;                       // guarded by the device's mutex
    std::shared_ptr<RunLoopSource> mSource;   // guarded by the device's mutex
    std::map<uint8_t, SteadyTime> mQueueEnds; // endpoint -> end of its queued packets; reader only
};

// Makes one object per interface of the active configuration. The caller's vector is cleared only
// once the descriptor was read, so an error leaves it as it was.
IOReturn
LibusbDevice::createInterfaceIterator(std::vector<std::shared_ptr<UsbInterface>> *interfaces) {
    libusb_config_descriptor *config = nullptr;
    const int error = libusb_get_active_config_descriptor(mDevice, &config);
    if (error != 0)
        return error == LIBUSB_ERROR_NOT_FOUND ? kIOUSBConfigNotFound
                                               : ioReturnFromLibusbError(error);
    interfaces->clear();
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        if (config->interface[i].num_altsetting > 0)
            interfaces->push_back(std::make_shared<LibusbInterface>(
                shared_from_this(), config->interface[i].altsetting[0].bInterfaceNumber));
    }
    libusb_free_config_descriptor(config);
    return kIOReturnSuccess;
}

// Checks the pipe, splits the packets into transfers of up to 32, then submits them. The frame
// start and update frequency are ignored: packets go out as soon as the bus takes them. Data and
// frames belong to the caller and must stay valid until the read ends.
IOReturn LibusbInterface::readIsochPipeAsync(uint8_t pipe, uint8_t *data, uint64_t /*frameStart*/,
                                             uint32_t count, uint32_t /*updateFrequency*/,
                                             IsocFrame *frames, UsbCompletion completion,
                                             void *refcon) {
    // Looked up before the lock below, as the lookup takes the device's mutex itself.
    UsbPipeProperties properties;
    IOReturn status = getPipeProperties(pipe, &properties);
    if (status != kIOReturnSuccess)
        return status;
    if (pipe == 0 || properties.transferType != kUsbIsochronous || properties.direction != kUsbIn)
        return kIOReturnBadArgument;
    if (count == 0)
        return kIOReturnBadArgument;
    const unsigned char endpoint = LIBUSB_ENDPOINT_IN | properties.number;

    LibusbContext *context = mDevice->context().get();
    auto read = std::make_unique<IsocRead>();
    libusb_device_handle *handle = nullptr;
    {
        std::lock_guard lock(mDevice->mutex());
        handle = mDevice->handleLocked();
        if (!mOpen || !handle)
            return kIOReturnNotOpen;
        if (!mSource || !mSource->isValid())
            return kIOUSBNoAsyncPortErr;
        read->source = mSource;
    }
    const bool highSpeed = libusb_get_device_speed(mDevice->device()) >= LIBUSB_SPEED_HIGH;
    read->context = context;
    read->device = mDevice.get();
    read->interface = this;
    read->frames = frames;
    read->count = count;
    read->completion = completion;
    read->refcon = refcon;
    read->packetPeriod =
        highSpeed ? std::chrono::nanoseconds(125'000) : std::chrono::nanoseconds(1'000'000);
    // Reads on one endpoint run back to back: this one starts when the
    // last one queued ends, or now.
    SteadyTime &queueEnd = mQueueEnds[endpoint];
    // A new map entry holds the clock's epoch, so the first read starts now. If 64 high-speed
    // packets (8 ms) were queued 3 ms ago, the next read starts 5 ms from now.
    read->start = std::max(std::chrono::steady_clock::now(), queueEnd);

    // Rounds up: 70 packets give (70 + 31) / 32 = 3 parts.
    read->parts.resize((count + kPacketsPerTransfer - 1) / kPacketsPerTransfer);
    size_t offset = 0;
    for (size_t p = 0; p < read->parts.size(); ++p) {
        IsocPart &part = read->parts[p];
        part.read = read.get();
        part.firstPacket = static_cast<uint32_t>(p * kPacketsPerTransfer);
        const int packets =
            static_cast<int>(std::min(kPacketsPerTransfer, count - part.firstPacket));
        part.transfer = libusb_alloc_transfer(packets);
        if (!part.transfer) {
            // Parts not reached yet hold a null transfer, which libusb_free_transfer() ignores, so
            // the loop may run over all of them.
            for (IsocPart &made : read->parts)
                libusb_free_transfer(made.transfer);
            return kIOReturnNoMemory;
        }
        size_t length = 0;
        for (int i = 0; i < packets; ++i)
            length += frames[part.firstPacket + i].frReqCount;
        // The packets lie in data one after another, each taking its requested length, whatever is
        // received. The final 0 means no timeout.
        libusb_fill_iso_transfer(part.transfer, handle, endpoint, data + offset,
                                 static_cast<int>(length), packets, onIsocTransfer, &part, 0);
        for (int i = 0; i < packets; ++i)
            part.transfer->iso_packet_desc[i].length = frames[part.firstPacket + i].frReqCount;
        offset += length;
    }

    // Held over all submissions. A part may complete at once, and without the lock its callback
    // could see a count of one, take the read for finished and free it while later parts are still
    // going out.
    std::lock_guard lock(context->readsMutex);
    IOReturn failure = kIOReturnSuccess;
    for (IsocPart &part : read->parts) {
        if (failure == kIOReturnSuccess) {
            const int error = libusb_submit_transfer(part.transfer);
            if (error == 0) {
                part.inFlight = true;
                ++read->inFlight;
                continue;
            }
            failure = ioReturnFromLibusbError(error);
            // The caller gets the error directly here: no descriptor is stamped and no completion
            // will be posted.
            if (read->inFlight == 0) { // nothing went out: the read was not queued
                for (IsocPart &made : read->parts)
                    libusb_free_transfer(made.transfer);
                return failure;
            }
            // Some parts are already on their way, so the call still reports success and the
            // failure reaches the caller through the completion. No further parts are submitted.
            read->result = failure;
        }
        // A part that could not go out stamps every packet it carried.
        for (int i = 0; i < part.transfer->num_iso_packets; ++i)
            frames[part.firstPacket + i].complete(failure, 0, context->microseconds());
    }
    // Moved only for a read that was queued, so a refused one leaves no gap in the schedule.
    queueEnd = read->start + read->packetPeriod * count;
    // Moves the pointer, not the read, so the addresses held by the parts and by libusb stay
    // valid.
    context->reads.push_back(std::move(read));
    return kIOReturnSuccess;
}

// A device that was found but not opened. Its own reference keeps the libusb_device alive, so that
// address cannot be reused for another device while stillAttached() compares it.
class LibusbService final : public UsbService {
public:
    LibusbService(std::shared_ptr<LibusbContext> context, libusb_device *device)
        : mContext(std::move(context)), mDevice(libusb_ref_device(device)) {}
    ~LibusbService() override { libusb_unref_device(mDevice); }

    IOReturn createDeviceInterface(std::shared_ptr<UsbDevice> *device) override {
        if (!stillAttached())
            return kIOReturnNoDevice;
        *device = std::make_shared<LibusbDevice>(mContext, mDevice);
        return kIOReturnSuccess;
    }

private:
    // Looks for the same pointer in a fresh device list. If the list cannot be read, the device
    // counts as gone.
    bool stillAttached() const {
        libusb_device **list = nullptr;
        const ssize_t count = libusb_get_device_list(mContext->context, &list);
        if (count < 0)
            return false;
        const bool found = std::find(list, list + count, mDevice) != list + count;
        libusb_free_device_list(list, 1);
        return found;
    }

    std::shared_ptr<LibusbContext> mContext;
    libusb_device *mDevice;
};

} // namespace

LibusbHost::LibusbHost() : mContext(std::make_shared<LibusbContext>()) {}

LibusbHost::~LibusbHost() = default;

IOReturn LibusbHost::initStatus() const {
    return mContext->initStatus;
}

// The first match in libusb's list wins when several devices have the same vendor and product. A
// device whose descriptor cannot be read is passed over, and *service is written only on success.
IOReturn LibusbHost::findDevice(uint16_t vendor, uint16_t product,
                                std::shared_ptr<UsbService> *service) {
    if (mContext->initStatus != kIOReturnSuccess)
        return mContext->initStatus;
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(mContext->context, &list);
    if (count < 0)
        return ioReturnFromLibusbError(static_cast<int>(count));
    IOReturn status = kIOReturnNoDevice;
    for (ssize_t i = 0; i < count && status == kIOReturnNoDevice; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) == 0 &&
            descriptor.idVendor == vendor && descriptor.idProduct == product) {
            *service = std::make_shared<LibusbService>(mContext, list[i]);
            status = kIOReturnSuccess;
        }
    }
    // Also drops the list's references to the devices. The service took its own before this, so
    // the match survives.
    libusb_free_device_list(list, 1);
    return status;
}

// Estimates when the packet should be done and waits with that as a hint. The lock is released
// before the wait, because the callback that completes the packet needs it.
IOReturn LibusbHost::waitForPacket(const IsocFrame &frame, const PacketWaitLimits &limits,
                                   std::stop_token stop) {
    SteadyTime due = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mContext->readsMutex);
        for (const auto &read : mContext->reads) {
            if (&frame >= read->frames && &frame < read->frames + read->count) {
                // The end of the packet, hence the + 1: at high speed packet 7 is due 8 * 125 us =
                // 1 ms after the start. A frame in no queued read keeps the present moment.
                due = read->start + read->packetPeriod * (&frame - read->frames + 1);
                break;
            }
        }
    }
    return mContext->packets.wait(frame, due, limits, std::move(stop));
}

// The returned handle is what removeDeviceLeftObserver() takes. Notification starts on the event
// thread, where closing a device or interface would block.
int LibusbHost::addDeviceLeftObserver(DeviceLeftObserver observer) {
    return mContext->leftObservers.add(std::move(observer));
}

void LibusbHost::removeDeviceLeftObserver(int handle) {
    mContext->leftObservers.remove(handle);
}

} // namespace platform
