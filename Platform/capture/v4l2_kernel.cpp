/*
 * Passes the calls on a video node to the system, and lists and watches the video4linux nodes
 * through libudev. Listing runs on the caller's thread, under a lock for the udev context.
 * Watching runs on one thread that sleeps in poll on two descriptors, the udev monitor and an
 * eventfd; stopWatching writes to the eventfd to end the thread and then joins it. Both ways fill
 * a VideoNode through the same function, so a listed node and an announced one carry the same
 * paths.
 */
#include "Platform/capture/v4l2_kernel.h"

#include "Platform/app/system_log.h"

#include <libudev.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

class SystemV4l2Kernel final : public V4l2Kernel {
public:
    int open(const char *path, int flags) override { return ::open(path, flags | O_CLOEXEC); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void *argument) override {
        int result;
        // A signal can end a waiting ioctl with EINTR. The call is made again with the same
        // argument, so callers never see that error.
        do {
            result = ::ioctl(fd, request, argument);
        } while (result < 0 && errno == EINTR);
        return result;
    }
    void *mmap(void *address, size_t length, int protection, int flags, int fd,
               off_t offset) override {
        return ::mmap(address, length, protection, flags, fd, offset);
    }
    int munmap(void *address, size_t length) override { return ::munmap(address, length); }
    // An interrupted poll is not repeated, unlike ioctl: it returns -1 with EINTR and the caller
    // decides, since a repeat would begin the whole timeout again.
    int poll(struct pollfd *fds, unsigned long count, int timeoutMilliseconds) override {
        return ::poll(fds, nfds_t(count), timeoutMilliseconds);
    }
};

// The paths are copied into strings, so the node outlives the udev device. A path udev does not
// give stays empty, as usbDevice does for a camera that is not on USB.
VideoNode describe(udev_device *device) {
    VideoNode node;
    if (const char *devnode = udev_device_get_devnode(device))
        node.devnode = devnode;
    if (const char *syspath = udev_device_get_syspath(device))
        node.syspath = syspath;
    // The parent is owned by the child: not unreferenced here.
    if (udev_device *usb =
            udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device"))
        if (const char *syspath = udev_device_get_syspath(usb))
            node.usbDevice = syspath;
    return node;
}

class UdevVideoNodeDirectory final : public VideoNodeDirectory {
public:
    UdevVideoNodeDirectory() : mUdev(udev_new()) {
        if (!mUdev)
            systemLog("video devices: udev is not available");
    }
    ~UdevVideoNodeDirectory() override {
        stopWatching();
        if (mUdev)
            udev_unref(mUdev);
    }

    std::vector<VideoNode> nodes() override {
        std::vector<VideoNode> found;
        std::lock_guard<std::mutex> lock(mUdevLock);
        if (!mUdev)
            return found;
        udev_enumerate *enumerate = udev_enumerate_new(mUdev);
        if (!enumerate)
            return found;
        udev_enumerate_add_match_subsystem(enumerate, "video4linux");
        udev_enumerate_scan_devices(enumerate);
        udev_list_entry *entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
            udev_device *device =
                udev_device_new_from_syspath(mUdev, udev_list_entry_get_name(entry));
            if (!device)
                continue;
            VideoNode node = describe(device);
            // Without a device file there is nothing to open, so such an entry is left out.
            if (!node.devnode.empty())
                found.push_back(std::move(node));
            udev_device_unref(device);
        }
        udev_enumerate_unref(enumerate);
        return found;
    }

    void watch(Handler handler) override {
        std::lock_guard<std::mutex> watching(mWatchLock);
        // While a thread waits to be joined, a further call is ignored and its handler dropped.
        // That holds even after run has ended on a poll error, until stopWatching is called.
        if (mThread.joinable())
            return;
        udev_monitor *monitor = nullptr;
        {
            std::lock_guard<std::mutex> lock(mUdevLock);
            if (mUdev)
                monitor = udev_monitor_new_from_netlink(mUdev, "udev");
        }
        if (!monitor ||
            udev_monitor_filter_add_match_subsystem_devtype(monitor, "video4linux", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor) < 0) {
            systemLog("video devices: no udev monitor, devices plugged in later are not seen");
            if (monitor)
                udev_monitor_unref(monitor);
            return;
        }
        mWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // The thread takes over the monitor and gives it back after run returns, so nobody else
        // may use or release it from here on.
        mThread = std::thread([this, monitor, handler = std::move(handler)] {
            run(monitor, handler);
            udev_monitor_unref(monitor);
        });
    }

    void stopWatching() override {
        std::lock_guard<std::mutex> watching(mWatchLock);
        if (!mThread.joinable())
            return;
        const uint64_t one = 1;
        if (write(mWake, &one, sizeof one) < 0)
            systemLog("video devices: cannot wake the udev monitor");
        // The eventfd may be closed only after the join, because until then the thread can still
        // be polling it.
        mThread.join();
        ::close(mWake);
        mWake = -1;
    }

private:
    void run(udev_monitor *monitor, const Handler &handler) {
        pollfd fds[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, {mWake, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // The wake comes first: when both descriptors are ready, the waiting event is dropped
            // and the handler is not called again.
            if (fds[1].revents)
                return;
            udev_device *device = udev_monitor_receive_device(monitor);
            if (!device)
                continue;
            const char *action = udev_device_get_action(device);
            const std::string what = action ? action : "";
            // Other udev actions, such as "change", are passed over. The handler runs on this
            // thread, so a slow one delays the events behind it.
            if (what == "add" || what == "remove")
                handler(what == "add", describe(device));
            udev_device_unref(device);
        }
    }

    std::mutex mUdevLock; // udev contexts are not thread-safe
    udev *mUdev = nullptr;
    std::mutex mWatchLock;
    std::thread mThread;
    int mWake = -1;
};

} // namespace

V4l2Kernel &systemV4l2Kernel() {
    static SystemV4l2Kernel kernel;
    return kernel;
}

VideoNodeDirectory &udevVideoNodeDirectory() {
    static auto *directory = new UdevVideoNodeDirectory; // its thread may run until the end
    return *directory;
}

} // namespace platform
