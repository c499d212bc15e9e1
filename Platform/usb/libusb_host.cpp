/*
 * Runs the USB host interface on libusb. A LibusbHost finds a service, the service makes a device,
 * and the device hands out its interfaces. Each of these keeps a shared LibusbContext alive, which
 * holds the libusb context, the event thread, the observers and the queued isochronous reads. The
 * device must be opened before its interfaces, because opening it claims them all and an
 * interface's own open only sets a flag. Interface objects keep their state under their device's
 * mutex. Control requests block the calling thread, while isochronous reads go to the context's
 * read queue.
 */
#include "Platform/usb/libusb_host.h"

#include "Platform/usb/device_left_observers.h"
#include "Platform/usb/libusb_isoc_reads.h"
#include "Platform/usb/libusb_status.h"
#include "Platform/usb/run_loop.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// In milliseconds. libusb takes 0 as no limit, so this must stay above zero for a silent device to
// end in a timeout.
constexpr unsigned kControlTimeoutMs = 1000;

// Maximum bytes per (micro)frame of an endpoint: bits 0-10 of
// wMaxPacketSize, times 1 + bits 11-12 (high-bandwidth transactions).
uint16_t endpointMaxPacketSize(uint16_t wMaxPacketSize) {
    // For example 0x1400 has 1024 in its low bits and 2 in bits 11-12, which gives 1024 * 3 = 3072
    // bytes. The largest possible result, 2047 * 4 = 8188, fits 16 bits.
    return static_cast<uint16_t>((wMaxPacketSize & 0x7FF) * (1 + ((wMaxPacketSize >> 11) & 3)));
}

} // namespace

// One libusb session and the thread that handles its events. It is shared by the host and by every
// service and device made from it, so it ends with the last of them, not necessarily with the
// host.
class LibusbContext {
public:
    LibusbContext();
    ~LibusbContext();

    // Counts milliseconds of the steady clock since this context was made; the bus itself is not
    // asked. The added 1 keeps the first millisecond from reading 0: at 0.4 ms the result is 1, at
    // 2500.9 ms it is 2501.
    uint64_t frameNumber() const {
        const auto elapsed = std::chrono::steady_clock::now() - mOrigin;
        return 1 + static_cast<uint64_t>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }

    // Null when libusb_init failed; the destructor then has nothing to end.
    libusb_context *context = nullptr;
    IOReturn initStatus = kIOReturnSuccess;
    DeviceLeftObservers leftObservers;
    LibusbIsocReads isoc; // ends after the event thread, which calls it back

private:
    static int LIBUSB_CALL onHotplug(libusb_context *, libusb_device *device, libusb_hotplug_event,
                                     void *user);
    void runEvents();

    std::chrono::steady_clock::time_point mOrigin = std::chrono::steady_clock::now();
    // Set by the destroying thread and read by the event thread, hence atomic.
    std::atomic<bool> mStopping{false};
    std::thread mEventThread;
    // True only after a successful registration; mHotplug means nothing otherwise.
    bool mHotplugRegistered = false;
    libusb_hotplug_callback_handle mHotplug = 0;
};

// A failed init is kept in initStatus rather than thrown, and no event thread is started.
// LibusbHost::findDevice reports that status to the caller.
LibusbContext::LibusbContext() {
    const int error = libusb_init(&context);
    if (error != 0) {
        initStatus = ioReturnFromLibusbError(error);
        context = nullptr;
        return;
    }
    // Without hotplug support, or when registering fails, the host still works but device-left
    // observers are not called from here.
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        mHotplugRegistered =
            libusb_hotplug_register_callback(
                context, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_NO_FLAGS,
                LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                &LibusbContext::onHotplug, this, &mHotplug) == LIBUSB_SUCCESS;
    }
    // Started last, so that the context and the hotplug registration are in place before events
    // are handled.
    mEventThread = std::thread([this] { runEvents(); });
}

LibusbContext::~LibusbContext() {
    if (!context)
        return;
    // The flag goes first: the interrupt wakes the event thread out of libusb, and the loop must
    // then find mStopping set.
    mStopping = true;
    libusb_interrupt_event_handler(context);
    if (mEventThread.get_id() == std::this_thread::get_id()) {
        // The last reference went inside a callback: the event thread cannot
        // join itself, and the context cannot end under its own handler.
        mEventThread.detach();
        return;
    }
    // Once the thread is joined, no callback can run on it any more, so the registration and then
    // the context can be taken down.
    mEventThread.join();
    if (mHotplugRegistered)
        libusb_hotplug_deregister_callback(context, mHotplug);
    libusb_exit(context);
}

void LibusbContext::runEvents() {
    while (!mStopping) {
        // 100 ms. The loop looks at mStopping at least this often even when the bus is quiet.
        timeval timeout{0, 100 * 1000};
        libusb_handle_events_timeout_completed(context, &timeout, nullptr);
    }
}

// Runs inside libusb's event handling, so an observer that blocks also holds up the completion of
// transfers.
int LIBUSB_CALL LibusbContext::onHotplug(libusb_context *, libusb_device *device,
                                         libusb_hotplug_event, void *user) {
    // libusb keeps the device descriptor in memory, so the ids can still be read although the
    // device has gone.
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) == 0)
        static_cast<LibusbContext *>(user)->leftObservers.notify(descriptor.idVendor,
                                                                 descriptor.idProduct);
    return 0; // stay registered
}

namespace {

// A device that may be opened and closed repeatedly. One mutex guards the handle, the claimed
// interfaces and the alternate settings, for this object and for its interface objects. Interfaces
// hold a shared pointer to the device and not the other way round, so there is no ownership cycle.
class LibusbDevice final : public UsbDevice, public std::enable_shared_from_this<LibusbDevice> {
public:
    // Takes a reference of its own, because the caller's may be dropped as soon as this returns.
    LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device *device)
        : mContext(std::move(context)), mDevice(libusb_ref_device(device)) {}
    ~LibusbDevice() override {
        // The handle has to be closed before the reference to its device is given up.
        close();
        libusb_unref_device(mDevice);
    }

    // Opens the handle and claims every interface of the active configuration, or leaves the
    // device closed. An open device answers success without doing anything.
    IOReturn open() override {
        std::lock_guard lock(mMutex);
        if (mHandle)
            return kIOReturnSuccess;
        int error = libusb_open(mDevice, &mHandle);
        if (error != 0) {
            mHandle = nullptr;
            return ioReturnFromLibusbError(error);
        }
        // Must come before the claims, since libusb detaches a kernel driver at the moment an
        // interface is claimed.
        libusb_set_auto_detach_kernel_driver(mHandle, 1); // not every platform can
        const IOReturn status = claimInterfaces();
        if (status != kIOReturnSuccess) {
            // claimInterfaces has already released what it got, so only the handle is left to
            // undo.
            libusb_close(mHandle);
            mHandle = nullptr;
        }
        return status;
    }

    IOReturn close() override {
        // Queued reads use the raw handle, so they have to end before libusb_close below. Only the
        // device is given here, which covers the reads of all its interfaces.
        mContext->isoc.close(this, nullptr);
        std::lock_guard lock(mMutex);
        if (!mHandle)
            return kIOReturnSuccess;
        releaseInterfaces();
        libusb_close(mHandle);
        mHandle = nullptr;
        // Interfaces count as being on alternate setting 0 again at the next open.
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
        // The index is a position, starting at 0, and not the bConfigurationValue that
        // setConfiguration takes. The device need not be open.
        libusb_config_descriptor *config = nullptr;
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

    // Changes the configuration by releasing all interfaces, switching and claiming those of the
    // configuration then active.
    IOReturn setConfiguration(uint8_t value) override {
        std::lock_guard lock(mMutex);
        if (!mHandle)
            return kIOReturnNotOpen;
        int active = 0;
        int error = libusb_get_configuration(mHandle, &active);
        if (error != 0)
            return ioReturnFromLibusbError(error);
        // Leaving early keeps the claims and alternate settings, and avoids the light device reset
        // that libusb documents for setting the current configuration again.
        if (active == value)
            return kIOReturnSuccess;
        // libusb refuses to change the configuration while interfaces are claimed.
        releaseInterfaces();
        error = libusb_set_configuration(mHandle, value);
        mAlternates.clear();
        // Done even when the switch failed, so that the interfaces of the old configuration are
        // claimed again. The switch's error is reported ahead of an error from claiming.
        const IOReturn reclaimed = claimInterfaces();
        return error != 0 ? ioReturnFromLibusbError(error) : reclaimed;
    }

    IOReturn
    createInterfaceIterator(std::vector<std::shared_ptr<UsbInterface>> *interfaces) override;

    // Interface state, shared by the interface objects of this device.
    libusb_device *device() const { return mDevice; }
    const std::shared_ptr<LibusbContext> &context() const { return mContext; }
    // Interface objects lock this around the methods ending in Locked, which take no lock
    // themselves. It is not recursive, so a holder must not call a method that locks it again.
    std::mutex &mutex() const { return mMutex; }
    libusb_device_handle *handleLocked() const { return mHandle; }
    // An interface without an entry is on setting 0, the one in use until another is selected.
    uint8_t alternateLocked(uint8_t interfaceNumber) const {
        auto found = mAlternates.find(interfaceNumber);
        return found == mAlternates.end() ? 0 : found->second;
    }
    void setAlternateLocked(uint8_t interfaceNumber, uint8_t alternate) {
        mAlternates[interfaceNumber] = alternate;
    }

private:
    // Claims all interfaces or none: if the third of three is refused, the first two are released
    // and the third's error is returned. Needs mHandle set and mMutex held.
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
            // Claims go by the number in the descriptor, which need not equal the index i.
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

    // Results are ignored, as the device may already be gone. Clearing the list makes a second
    // call do nothing. Needs mMutex held and the handle still open.
    void releaseInterfaces() {
        for (int number : mClaimed)
            libusb_release_interface(mHandle, number);
        mClaimed.clear();
    }

    // Members go after the destructor's body, so the device is unreferenced before this can drop
    // the last hold on the context and libusb_exit runs.
    std::shared_ptr<LibusbContext> mContext;
    libusb_device *mDevice;
    mutable std::mutex mMutex;
    libusb_device_handle *mHandle = nullptr; // guarded by mMutex
    std::vector<int> mClaimed;               // guarded by mMutex
    std::map<uint8_t, uint8_t> mAlternates;  // interface number -> alternate; guarded by mMutex
};

// One interface of a device, known by its number. Its pipes are not stored: each lookup reads the
// active configuration and takes the setting the device has recorded for this number.
class LibusbInterface final : public UsbInterface {
public:
    LibusbInterface(std::shared_ptr<LibusbDevice> device, uint8_t number)
        : mDevice(std::move(device)), mNumber(number) {}
    ~LibusbInterface() override { close(); }

    IOReturn open() override {
        std::lock_guard lock(mDevice->mutex());
        if (!mDevice->handleLocked())
            return kIOReturnNotOpen;
        // Nothing is claimed here, since the device's open has already claimed the interface.
        mOpen = true;
        return kIOReturnSuccess;
    }

    IOReturn close() override {
        // Ends only the reads queued through this object; other interfaces of the device keep
        // theirs.
        mDevice->context()->isoc.close(nullptr, this);
        std::lock_guard lock(mDevice->mutex());
        mOpen = false;
        return kIOReturnSuccess;
    }

    IOReturn setAlternateInterface(uint8_t alternate) override {
        std::lock_guard lock(mDevice->mutex());
        // Closing the device does not clear mOpen, so the handle is checked along with it.
        if (!mOpen || !mDevice->handleLocked())
            return kIOReturnNotOpen;
        const int error =
            libusb_set_interface_alt_setting(mDevice->handleLocked(), mNumber, alternate);
        // Recorded only on success, so that pipe lookups keep following the setting the device
        // really uses.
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
        if (pipe == 0) {
            // The control pipe has no endpoint descriptor; its packet size stands in the device
            // descriptor.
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
            // Pipe 1 is endpoint[0], as pipe 0 is the control pipe and has no entry in the list.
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
        // Cleared first, so that every failure below reports no bytes transferred.
        request.wLenDone = 0;
        if (pipe != 0)
            return kIOReturnBadArgument;
        std::unique_lock lock(mDevice->mutex());
        libusb_device_handle *handle = mDevice->handleLocked();
        if (!mOpen || !handle)
            return kIOReturnNotOpen;
        // Other calls on the device can go on meanwhile. The handle is used after the unlock, so
        // the device must not be closed while a request is in progress.
        lock.unlock(); // a control transfer may take up to the timeout
        const int result = libusb_control_transfer(
            handle, request.bmRequestType, request.bRequest, request.wValue, request.wIndex,
            static_cast<unsigned char *>(request.pData), request.wLength, kControlTimeoutMs);
        // A negative result is a libusb error; otherwise it is the byte count, which may be less
        // than wLength and still a success.
        if (result < 0)
            return ioReturnFromLibusbError(result);
        request.wLenDone = static_cast<uint32_t>(result);
        return kIOReturnSuccess;
    }

    IOReturn clearPipeStallBothEnds(uint8_t pipe) override {
        // Address 0 is the control endpoint, so pipe 0 needs no lookup.
        uint8_t address = 0;
        if (pipe != 0) {
            // The lookup comes before the lock below because withAlternate takes the same mutex
            // and would deadlock under it.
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

    IOReturn createInterfaceAsyncEventSource(std::shared_ptr<RunLoopSource> *source) override {
        std::lock_guard lock(mDevice->mutex());
        *source = heldOrNewSource(mSource);
        return kIOReturnSuccess;
    }

    IOReturn readIsochPipeAsync(uint8_t pipe, uint8_t *data, uint64_t frameStart, uint32_t count,
                                uint32_t updateFrequency, IsocFrame *frames,
                                UsbCompletion completion, void *refcon) override;

    IOReturn cancelIsochReads(const IsocFrame *frames) override {
        mDevice->context()->isoc.cancel(nullptr, this, frames);
        return kIOReturnSuccess;
    }

private:
    // Calls use with the descriptor of this interface's current alternate setting and returns its
    // status, or kIOUSBInterfaceNotFound when no descriptor matches. The descriptor is freed
    // before this returns, so use must copy what it needs. The device need not be open, but its
    // mutex must not be held by the caller.
    template <typename Use> IOReturn withAlternate(Use use) {
        libusb_config_descriptor *config = nullptr;
        const int error = libusb_get_active_config_descriptor(mDevice->device(), &config);
        if (error != 0)
            return error == LIBUSB_ERROR_NOT_FOUND ? kIOUSBConfigNotFound
                                                   : ioReturnFromLibusbError(error);
        uint8_t alternate = 0;
        {
            // Held only to read the setting, so use runs without the lock.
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
    bool mOpen = false;                     // guarded by the device's mutex
    std::shared_ptr<RunLoopSource> mSource; // guarded by the device's mutex
};

IOReturn
LibusbDevice::createInterfaceIterator(std::vector<std::shared_ptr<UsbInterface>> *interfaces) {
    libusb_config_descriptor *config = nullptr;
    const int error = libusb_get_active_config_descriptor(mDevice, &config);
    if (error != 0)
        return error == LIBUSB_ERROR_NOT_FOUND ? kIOUSBConfigNotFound
                                               : ioReturnFromLibusbError(error);
    // The caller's list is replaced only once the configuration has been read; on an error it
    // keeps its old contents.
    interfaces->clear();
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        if (config->interface[i].num_altsetting > 0)
            interfaces->push_back(std::make_shared<LibusbInterface>(
                shared_from_this(), config->interface[i].altsetting[0].bInterfaceNumber));
    }
    libusb_free_config_descriptor(config);
    return kIOReturnSuccess;
}

// Checks the pipe, copies the handle and the event source under the lock, then queues the read
// without it. Data and descriptors are passed on as pointers, not copied.
IOReturn LibusbInterface::readIsochPipeAsync(uint8_t pipe, uint8_t *data, uint64_t frameStart,
                                             uint32_t count, uint32_t /*updateFrequency*/,
                                             IsocFrame *frames, UsbCompletion completion,
                                             void *refcon) {
    UsbPipeProperties properties;
    // Called before the lock is taken, since it locks the device's mutex itself.
    IOReturn status = getPipeProperties(pipe, &properties);
    if (status != kIOReturnSuccess)
        return status;
    if (pipe == 0 || properties.transferType != kUsbIsochronous || properties.direction != kUsbIn)
        return kIOReturnBadArgument;

    LibusbIsocReads::Request request(data, frameStart, count, frames, completion, refcon);
    {
        std::lock_guard lock(mDevice->mutex());
        request.handle = mDevice->handleLocked();
        if (!mOpen || !request.handle)
            return kIOReturnNotOpen;
        // The completion is delivered through the source, so a read without a valid one is refused
        // before it is queued.
        if (!mSource || !mSource->isValid())
            return kIOUSBNoAsyncPortErr;
        // The request shares the source, so it lives on even if this interface is given a new one.
        request.source = mSource;
    }
    // Plain pointers, the same ones that close and cancelIsochReads pass to pick out their reads.
    // Both objects close their reads when destroyed.
    request.device = mDevice.get();
    request.interface = this;
    // The direction bit is added back to the bare number: endpoint 2 becomes 0x82.
    request.endpoint = LIBUSB_ENDPOINT_IN | properties.number;
    // Faster speeds count as high speed too; an unknown speed compares lower and does not.
    request.highSpeed = libusb_get_device_speed(mDevice->device()) >= LIBUSB_SPEED_HIGH;
    return mDevice->context()->isoc.queue(request);
}

// A device that was found but not opened. Each call to createDeviceInterface makes a separate
// device object with its own handle.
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
    // Compares by pointer with a fresh device list. That works because libusb keeps one object per
    // attached device, and the reference held here stops the address from being reused. A list
    // that cannot be read counts as not attached.
    bool stillAttached() const {
        libusb_device **list = nullptr;
        const ssize_t count = libusb_get_device_list(mContext->context, &list);
        if (count < 0)
            return false;
        const bool found = std::find(list, list + count, mDevice) != list + count;
        // The 1 also drops the list's references to its devices; mDevice stays valid through the
        // service's own.
        libusb_free_device_list(list, 1);
        return found;
    }

    std::shared_ptr<LibusbContext> mContext;
    libusb_device *mDevice;
};

} // namespace

// Never fails by itself: a libusb that would not start shows in initStatus.
LibusbHost::LibusbHost() : mContext(std::make_shared<LibusbContext>()) {}

LibusbHost::~LibusbHost() = default;

IOReturn LibusbHost::initStatus() const {
    return mContext->initStatus;
}

// Takes the first device in libusb's list that matches, so with two alike the order of the list
// decides. A device whose descriptor cannot be read is passed over.
IOReturn LibusbHost::findDevice(uint16_t vendor, uint16_t product,
                                std::shared_ptr<UsbService> *service) {
    // After a failed init the context is null, which libusb would take to mean its default
    // context.
    if (mContext->initStatus != kIOReturnSuccess)
        return mContext->initStatus;
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(mContext->context, &list);
    // A negative count is a libusb error code, and no list was allocated.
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
    // Frees the list on a match as well; the service made above has already taken its own
    // reference.
    libusb_free_device_list(list, 1);
    return status;
}

IOReturn LibusbHost::waitForPacket(const IsocFrame &frame, const PacketWaitLimits &limits,
                                   std::stop_token stop) {
    return mContext->isoc.waitForPacket(frame, limits, std::move(stop));
}

int LibusbHost::addDeviceLeftObserver(DeviceLeftObserver observer) {
    return mContext->leftObservers.add(std::move(observer));
}

// Waits for a notification in progress, so an observer that called this from inside its own
// notification would wait for itself.
void LibusbHost::removeDeviceLeftObserver(int handle) {
    mContext->leftObservers.remove(handle);
}

} // namespace platform
