#pragma once

// The seam between the V4L2 backend and the kernel: the six calls the
// backend makes on a video node, with the system calls' own arguments and
// results (-1 or MAP_FAILED with errno set on failure). The system's
// implementation passes them to the kernel; tests put a scripted device
// behind them (scripted_v4l2_device.h).
//
// And the list of video nodes with their place in the device tree, as
// udev tells it, with a watch for nodes that come and go.
//
// Any thread; the calls on one file descriptor are made by one thread at a
// time, except poll, which the streaming thread may be in while the
// control thread waits for it to end.

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct pollfd;

namespace platform {

class V4l2Kernel {
public:
    virtual ~V4l2Kernel() = default;
    virtual int open(const char *path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void *argument) = 0;
    virtual void *mmap(void *address, size_t length, int protection, int flags, int fd,
                       off_t offset) = 0;
    virtual int munmap(void *address, size_t length) = 0;
    virtual int poll(struct pollfd *fds, unsigned long count, int timeoutMilliseconds) = 0;
};

// The kernel itself.
V4l2Kernel &systemV4l2Kernel();

struct VideoNode {
    std::string devnode;   // "/dev/video0"
    std::string syspath;   // the node's own place: "/sys/devices/.../video4linux/video0"
    std::string usbDevice; // the USB device it belongs to ("/sys/devices/.../1-2"), or ""
};

// The "video4linux" nodes. nodes() is any thread. watch() starts telling of
// nodes that are added or removed, on a thread of the directory's own;
// stopWatching() returns once no call is running and none will come (not
// from inside the handler).
class VideoNodeDirectory {
public:
    using Handler = std::function<void(bool added, const VideoNode &node)>;
    virtual ~VideoNodeDirectory() = default;
    virtual std::vector<VideoNode> nodes() = 0;
    virtual void watch(Handler handler) = 0;
    virtual void stopWatching() = 0;
};

// udev's view (libudev: enumeration and a monitor of the "udev" events).
// Made on first use, kept until the process ends.
VideoNodeDirectory &udevVideoNodeDirectory();

} // namespace platform
