#include "Platform/capture/capture_device.h"

#include "Platform/app/backend_choice.h"
#include "Platform/app/notification_center.h"
#include "Platform/capture/system_capture_backend.h"
#include "Platform/capture/virtual_capture_backend.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {

std::atomic<CaptureBackend *> gInstalledBackend{nullptr};

// Every device object the backends made, so that a notice's sender can be
// matched without dereferencing it.
std::mutex gDevicesMutex;
std::vector<CaptureDeviceRef> &rememberedDevices() {
    static std::vector<CaptureDeviceRef> devices;
    return devices;
}

} // namespace

std::vector<CaptureDeviceRef> CaptureDevice::devicesWithMediaType(CaptureMediaType type) {
    return captureBackend().devicesWithMediaType(type);
}

CaptureDeviceRef CaptureDevice::fromNotification(const Notification &notification) {
    std::lock_guard<std::mutex> lock(gDevicesMutex);
    for (const CaptureDeviceRef &device : rememberedDevices()) {
        if (device.get() == notification.sender)
            return device;
    }
    return nullptr;
}

CaptureDeviceRef CaptureDevice::remember(CaptureDeviceRef device) {
    if (device) {
        std::lock_guard<std::mutex> lock(gDevicesMutex);
        rememberedDevices().push_back(device);
    }
    return device;
}

void postDeviceNotice(const char *name, const CaptureDeviceRef &device) {
    NotificationCenter::defaultCenter().postOnMainThread(name, device.get());
}

CaptureBackend &captureBackend() {
    if (CaptureBackend *installed = gInstalledBackend.load(std::memory_order_acquire))
        return *installed;
    if (platform::virtualBackendChosen(platform::kCaptureBackendVariable)) {
        static VirtualCaptureBackend *virtualBackend = [] {
            auto *backend = new VirtualCaptureBackend; // lives until the process ends
            backend->addDevice(VirtualCaptureDeviceSettings{});
            return backend;
        }();
        return *virtualBackend;
    }
    static SystemCaptureBackend *system = new SystemCaptureBackend;
    return *system;
}

void setCaptureBackend(CaptureBackend *backend) {
    gInstalledBackend.store(backend, std::memory_order_release);
}

ScopedCaptureBackend::ScopedCaptureBackend(CaptureBackend &backend)
    : mPrevious(gInstalledBackend.exchange(&backend, std::memory_order_acq_rel)) {}

ScopedCaptureBackend::~ScopedCaptureBackend() {
    gInstalledBackend.store(mPrevious, std::memory_order_release);
}

} // namespace platform
