#pragma once

// Scripted V4L2 video nodes behind the kernel seam, for tests and
// benchmarks: they answer the real structures (capabilities, formats and
// frame sizes, format setting, frame interval, buffer requests, queries,
// mappings, queue and dequeue, stream on and off) with a moving picture
// (a light bar crossing a grey field), stamped on the monotonic clock. The
// same object is the udev view of the nodes, with a feed of nodes that are
// added and removed.
//
// A node can be unplugged (every call on an open file then fails with
// ENODEV and poll reports an error), stall (no picture comes until it is
// released) or be busy (format setting and buffer requests fail with
// EBUSY, as when another program streams). A paced node makes a picture
// every frame interval in real time; an unpaced one only those released by
// the test, at the times they would have had.
//
// Every call is any thread; the udev feed runs on a thread of its own.

#include "Platform/capture/serial_queue.h"
#include "Platform/capture/v4l2_kernel.h"

#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

struct ScriptedV4l2Format {
    uint32_t pixelFormat = V4L2_PIX_FMT_YUYV;
    std::vector<std::pair<uint32_t, uint32_t>> sizes; // discrete sizes
    // Instead of discrete sizes: one stepwise range.
    std::optional<v4l2_frmsize_stepwise> range;
};

struct ScriptedV4l2NodeSettings {
    std::string devnode = "/dev/video0";
    std::string syspath;   // "" gives one from the devnode's name
    std::string usbDevice; // the USB device in the device tree, "" for none
    std::string card = "ZAVRIK LM52";
    // The node's own capabilities (a metadata node has V4L2_CAP_META_CAPTURE).
    uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::vector<ScriptedV4l2Format> formats{
        {V4L2_PIX_FMT_YUYV, {{640, 480}, {720, 576}}, std::nullopt}};
    v4l2_fract frameInterval{1001, 30000};
    bool paced = true;
};

class ScriptedV4l2Device final : public V4l2Kernel, public VideoNodeDirectory {
public:
    ScriptedV4l2Device();
    ~ScriptedV4l2Device() override;

    // --- The test's controls ---

    // A node appears (and is told to a watch).
    void addNode(const ScriptedV4l2NodeSettings &settings);
    // The node goes (and is told to a watch); its open files fail with ENODEV.
    void unplug(const std::string &devnode);
    void setStalled(const std::string &devnode, bool stalled);
    void setBusy(const std::string &devnode, bool busy);
    // Unpaced nodes: count more pictures may be taken.
    void releasePictures(const std::string &devnode, int count);
    // Pictures taken from the node so far.
    uint64_t picturesDequeued(const std::string &devnode) const;
    // Files open on any node, and buffers mapped.
    int openFiles() const;
    int mappedBuffers() const;
    bool isStreaming(const std::string &devnode) const;

    // --- V4l2Kernel ---
    int open(const char *path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void *argument) override;
    void *mmap(void *address, size_t length, int protection, int flags, int fd,
               off_t offset) override;
    int munmap(void *address, size_t length) override;
    int poll(struct pollfd *fds, unsigned long count, int timeoutMilliseconds) override;

    // --- VideoNodeDirectory ---
    std::vector<VideoNode> nodes() override;
    void watch(Handler handler) override;
    void stopWatching() override;

private:
    struct Node;
    struct File;
    // mLock held. The call's result, with errno set on failure.
    int control(File &file, unsigned long request, void *argument);
    bool pictureReady(const File &file) const; // mLock held
    // When picture n of the file's stream begins, and when the next is due.
    std::chrono::steady_clock::time_point pictureTime(const File &file, int64_t n) const;
    std::chrono::steady_clock::time_point nextPictureDue(const File &file) const;
    File *fileFor(int fd); // mLock held
    void tell(bool added, const VideoNode &node);

    mutable std::mutex mLock; // guards everything below
    std::condition_variable mChanged;
    std::map<std::string, std::shared_ptr<Node>> mNodes; // by devnode, present ones
    std::map<int, std::unique_ptr<File>> mFiles;
    int mNextFd = 1000;
    int mMapped = 0;

    std::mutex mWatchLock;
    Handler mHandler;
    std::unique_ptr<SerialQueue> mFeed; // while watched
};

} // namespace platform
