/*
 * Answers the video device calls out of memory: a program opens a node, sets a format, requests
 * and maps buffers, queues them, streams and dequeues pictures drawn in advance. Nodes hold what
 * the open files share, such as stall, busy and released pictures; each file holds its own format,
 * buffers and timing. One mutex guards both, and a condition variable wakes poll when a control or
 * a buffer call may have changed what is ready. Added and removed nodes are told to the watcher
 * from a separate queue, under a lock of its own. Buffers need a format first, and streaming needs
 * buffers.
 */
#include "Platform/capture/scripted_v4l2_device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>

namespace platform {

namespace {

using Steady = std::chrono::steady_clock;

// Upper bound for one buffer request; a larger count is cut to this, not refused.
constexpr uint32_t kMostBuffers = 8;
constexpr int kPatternPictures = 16; // the bar's places, cycled
// Buffer lengths are rounded up to whole pages of this size, so the offsets given out for mapping
// are page multiples too.
constexpr size_t kPageSize = 4096;

// Gives -1 with errno set, so that a call can fail in a single return statement.
int failWith(int code) {
    errno = code;
    return -1;
}

// Cuts a long name to size - 1 bytes. The field is zeroed first, so the text is terminated and no
// old bytes stay behind it; size must be at least 1.
void copyName(uint8_t *to, size_t size, const std::string &name) {
    std::memset(to, 0, size);
    std::memcpy(to, name.data(), std::min(name.size(), size - 1));
}

// The picture k of the moving pattern in the format.
std::vector<uint8_t> patternPicture(const v4l2_pix_format &format, int k) {
    // Has exactly sizeimage bytes, which is what a dequeue later copies and reports as used.
    std::vector<uint8_t> picture(format.sizeimage, 0);
    const uint32_t width = format.width;
    const uint32_t height = format.height;
    const uint32_t stride = format.bytesperline;
    // The bar moves a sixteenth of the width per picture: at width 640, picture 3 has it from 120
    // up to 160, and picture 15 ends at the right edge. Narrow pictures still get a bar of two
    // pixels.
    const uint32_t barStart = width * uint32_t(k) / kPatternPictures;
    const uint32_t barEnd = barStart + std::max(width / 16, 2u);
    auto luma = [&](uint32_t x) -> uint8_t { return x >= barStart && x < barEnd ? 210 : 90; };
    if (format.pixelformat == V4L2_PIX_FMT_NV12) {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                picture[y * stride + x] = luma(x);
        // The rest of an NV12 picture is its interleaved chroma plane; 128 is neutral, so the
        // picture is grey.
        std::fill(picture.begin() + stride * height, picture.end(), 128);
        return picture;
    }
    const bool uyvy = format.pixelformat == V4L2_PIX_FMT_UYVY;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t *row = picture.data() + y * stride;
        // Packed 4:2:2 keeps two pixels in four bytes, two lumas and one shared chroma pair, hence
        // the step of two. UYVY and the other packed order differ only in whether chroma or luma
        // comes first.
        for (uint32_t x = 0; x < width; x += 2) {
            uint8_t *p = row + x * 2;
            const uint8_t a = luma(x), b = luma(x + 1);
            if (uyvy)
                p[0] = 128, p[1] = a, p[2] = 128, p[3] = b;
            else
                p[0] = a, p[1] = 128, p[2] = b, p[3] = 128;
        }
    }
    return picture;
}

} // namespace

// The state shared by all files open on one node. Files hold it by shared pointer, so it outlives
// its removal from mNodes and they can still see that it is gone.
struct ScriptedV4l2Device::Node {
    ScriptedV4l2NodeSettings settings;
    VideoNode node;
    bool present = true;
    bool stalled = false;
    bool busy = false;
    // Pictures an unpaced node may still give out: releasePictures adds to it and each dequeue
    // takes one. A paced node ignores it.
    int64_t released = 0;
    uint64_t dequeued = 0;
    bool streaming = false; // by any of its files
};

// One open descriptor, with its own format, buffers and picture clock.
struct ScriptedV4l2Device::File {
    std::shared_ptr<Node> node;
    v4l2_pix_format format{};
    bool formatSet = false;
    struct Buffer {
        // Heap memory that mmap hands out directly. Moving a Buffer within the vector keeps this
        // address, so mapped pointers stay good until the buffers are cleared or the file is
        // closed.
        std::unique_ptr<uint8_t[]> memory;
        size_t length = 0;
        bool queued = false;
        bool mapped = false;
    };
    std::vector<Buffer> buffers;
    std::vector<uint32_t> queue; // queued indices, in order
    bool streaming = false;
    // Picture n begins n frame intervals after this point. Ending a stall moves it, so it is not
    // always the moment of stream on.
    Steady::time_point streamStart;
    int64_t sequence = 0; // pictures made since stream on
    // All places of the bar, drawn when the format is set, so that a dequeue only has to copy.
    std::vector<std::vector<uint8_t>> pattern;
};

ScriptedV4l2Device::ScriptedV4l2Device() = default;

// Ends the feed thread while the members are still alive; notices already queued are delivered
// first.
ScriptedV4l2Device::~ScriptedV4l2Device() {
    stopWatching();
}

// ---------------------------------------------------------------------------
// The test's controls

void ScriptedV4l2Device::addNode(const ScriptedV4l2NodeSettings &settings) {
    auto node = std::make_shared<Node>();
    node->settings = settings;
    node->node.devnode = settings.devnode;
    // "/dev/video0" gives "video0"; without a slash rfind gives npos, npos + 1 wraps to 0, and the
    // whole string is the name.
    const std::string name = settings.devnode.substr(settings.devnode.rfind('/') + 1);
    // A given syspath wins; otherwise the path lies below the USB device if there is one, else
    // among the virtual devices.
    node->node.syspath = !settings.syspath.empty() ? settings.syspath
                         : !settings.usbDevice.empty()
                             ? settings.usbDevice + "/1-0:1.0/video4linux/" + name
                             : "/sys/devices/virtual/video4linux/" + name;
    node->node.usbDevice = settings.usbDevice;
    {
        // The lock ends before the watcher is told, so mLock and mWatchLock are not held together.
        // Adding a devnode that exists replaces its entry, while files already open stay with the
        // old node.
        std::lock_guard<std::mutex> lock(mLock);
        mNodes[settings.devnode] = node;
    }
    tell(true, node->node);
}

void ScriptedV4l2Device::unplug(const std::string &devnode) {
    VideoNode gone;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mNodes.find(devnode);
        if (it == mNodes.end())
            return;
        // Must be set as well as erasing the entry: open files no longer look in the map, they
        // read this flag through their own pointer.
        it->second->present = false;
        gone = it->second->node;
        mNodes.erase(it);
    }
    // Wakes a waiting poll, which then reports the error and hang-up at once instead of at its
    // timeout.
    mChanged.notify_all();
    tell(false, gone);
}

void ScriptedV4l2Device::setStalled(const std::string &devnode, bool stalled) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (auto it = mNodes.find(devnode); it != mNodes.end())
            it->second->stalled = stalled;
        // A stalled device's pictures are due again from now on.
        for (auto &[fd, file] : mFiles) {
            // Without this shift, the pictures missed during the stall would all be due together.
            // With 90 pictures made at 1001/30000 s each, the start becomes now minus 3.003 s, so
            // picture 90 begins now and is due one interval later.
            if (!stalled && file->node->node.devnode == devnode && file->streaming &&
                file->node->settings.paced) {
                const v4l2_fract interval = file->node->settings.frameInterval;
                file->streamStart =
                    Steady::now() - std::chrono::duration_cast<Steady::duration>(
                                        std::chrono::duration<double>(double(interval.numerator) /
                                                                      interval.denominator) *
                                        double(file->sequence));
            }
        }
    }
    // A poll that slept through the stall had no due time to wake for, so it has to work out its
    // wait again.
    mChanged.notify_all();
}

// Only format setting and buffer requests look at this flag, so a stream that is already running
// goes on. Nothing that poll waits for changes, hence no wake.
void ScriptedV4l2Device::setBusy(const std::string &devnode, bool busy) {
    std::lock_guard<std::mutex> lock(mLock);
    if (auto it = mNodes.find(devnode); it != mNodes.end())
        it->second->busy = busy;
}

// The counts add up over several calls and may be given before streaming starts. An unknown
// devnode is ignored.
void ScriptedV4l2Device::releasePictures(const std::string &devnode, int count) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (auto it = mNodes.find(devnode); it != mNodes.end())
            it->second->released += count;
    }
    mChanged.notify_all();
}

// Gives 0 for a node that is unknown or unplugged; a node added again counts from 0.
uint64_t ScriptedV4l2Device::picturesDequeued(const std::string &devnode) const {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mNodes.find(devnode);
    return it == mNodes.end() ? 0 : it->second->dequeued;
}

// Files of an unplugged node count until they are closed, so a leaked descriptor shows here.
int ScriptedV4l2Device::openFiles() const {
    std::lock_guard<std::mutex> lock(mLock);
    return int(mFiles.size());
}

// Counts buffers, not calls: mapping the same buffer twice adds one.
int ScriptedV4l2Device::mappedBuffers() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mMapped;
}

bool ScriptedV4l2Device::isStreaming(const std::string &devnode) const {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mNodes.find(devnode);
    return it != mNodes.end() && it->second->streaming;
}

// ---------------------------------------------------------------------------
// The udev view

std::vector<VideoNode> ScriptedV4l2Device::nodes() {
    // The order is that of the devnode strings, so "/dev/video10" comes before "/dev/video2".
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<VideoNode> found;
    for (const auto &[devnode, node] : mNodes)
        found.push_back(node->node);
    return found;
}

// Tells nothing about nodes already there; a caller gets those from nodes(). A second watch
// replaces the handler but keeps the queue, and notices posted earlier still go to the old
// handler.
void ScriptedV4l2Device::watch(Handler handler) {
    std::lock_guard<std::mutex> lock(mWatchLock);
    mHandler = std::move(handler);
    if (!mFeed)
        mFeed = std::make_unique<SerialQueue>();
}

// Must not be called from the handler, since ending the queue joins the thread the handler runs
// on.
void ScriptedV4l2Device::stopWatching() {
    std::unique_ptr<SerialQueue> feed;
    {
        std::lock_guard<std::mutex> lock(mWatchLock);
        // Taken out under the lock but ended outside it: the queue's destructor waits for running
        // handlers, and one that called watch would otherwise block on mWatchLock for good. From
        // here on tell finds no feed and drops its notices.
        feed = std::move(mFeed);
    }
    feed.reset(); // runs what is queued, then ends
    std::lock_guard<std::mutex> lock(mWatchLock);
    mHandler = nullptr;
}

void ScriptedV4l2Device::tell(bool added, const VideoNode &node) {
    std::lock_guard<std::mutex> lock(mWatchLock);
    if (!mFeed || !mHandler)
        return;
    // The job carries copies of the handler and the node, so it depends neither on a later watch
    // nor on the caller's node.
    mFeed->post([handler = mHandler, added, node] { handler(added, node); });
}

// ---------------------------------------------------------------------------
// The kernel

ScriptedV4l2Device::File *ScriptedV4l2Device::fileFor(int fd) {
    // The pointer is good only while mLock stays held, as close on another thread deletes the
    // file.
    auto it = mFiles.find(fd);
    return it == mFiles.end() ? nullptr : it->second.get();
}

// The file starts without format or buffers, even if another file on the node has them.
// Descriptors count up and are not used again, so a closed one keeps failing with EBADF.
int ScriptedV4l2Device::open(const char *path, int) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mNodes.find(path ? path : "");
    if (it == mNodes.end())
        return failWith(ENOENT);
    auto file = std::make_unique<File>();
    file->node = it->second;
    const int fd = mNextFd++;
    mFiles[fd] = std::move(file);
    return fd;
}

// Works on an unplugged node too, which is how its files are given back.
int ScriptedV4l2Device::close(int fd) {
    std::lock_guard<std::mutex> lock(mLock);
    File *file = fileFor(fd);
    if (!file)
        return failWith(EBADF);
    if (file->streaming)
        file->node->streaming = false;
    // The buffers' memory goes with the file, so what is still mapped leaves the count here, and
    // pointers from mmap end with it.
    for (const auto &buffer : file->buffers)
        mMapped -= buffer.mapped ? 1 : 0;
    mFiles.erase(fd);
    return 0;
}

int ScriptedV4l2Device::ioctl(int fd, unsigned long request, void *argument) {
    std::lock_guard<std::mutex> lock(mLock);
    File *file = fileFor(fd);
    if (!file)
        return failWith(EBADF);
    // Checked before any request, so after an unplug even stream off fails with ENODEV; only
    // munmap and close still work.
    if (!file->node->present)
        return failWith(ENODEV);
    const int result = control(*file, request, argument);
    // A dequeue uses up a buffer, and on an unpaced node a released picture that other files
    // share, so waiting polls look again.
    if (request == VIDIOC_DQBUF && result == 0)
        mChanged.notify_all();
    return result;
}

// The one test behind both poll and dequeue. A picture needs a queued buffer to go into; without
// one nothing is ready, however late it is.
bool ScriptedV4l2Device::pictureReady(const File &file) const {
    const Node &node = *file.node;
    if (!file.streaming || node.stalled || file.queue.empty())
        return false;
    if (!node.settings.paced)
        return node.released > 0;
    return Steady::now() >= nextPictureDue(file);
}

// Multiplies from the start instead of adding intervals up, so rounding does not build up: at
// 1001/30000, picture 30 begins 1.001 s after the start.
Steady::time_point ScriptedV4l2Device::pictureTime(const File &file, int64_t n) const {
    const v4l2_fract interval = file.node->settings.frameInterval;
    return file.streamStart +
           std::chrono::duration_cast<Steady::duration>(
               std::chrono::duration<double>(double(interval.numerator) / interval.denominator) *
               double(n));
}

// A picture is done when the following one begins, so the first, number 0, is due one interval
// after stream on.
Steady::time_point ScriptedV4l2Device::nextPictureDue(const File &file) const {
    return pictureTime(file, file.sequence + 1);
}

// The argument must point to the structure that belongs to the request, as it is cast unchecked.
int ScriptedV4l2Device::control(File &file, unsigned long request, void *argument) {
    Node &node = *file.node;
    const ScriptedV4l2NodeSettings &settings = node.settings;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto *caps = static_cast<v4l2_capability *>(argument);
        std::memset(caps, 0, sizeof *caps);
        copyName(caps->driver, sizeof caps->driver, "scripted");
        copyName(caps->card, sizeof caps->card, settings.card);
        copyName(caps->bus_info, sizeof caps->bus_info, "usb-scripted");
        caps->version = 0x00060100;
        caps->device_caps = settings.deviceCaps;
        // The physical device's: what all its nodes together offer.
        caps->capabilities = settings.deviceCaps | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE |
                             V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto *description = static_cast<v4l2_fmtdesc *>(argument);
        // EINVAL past the last format is how a caller counting the index up learns that the list
        // has ended.
        if (!(settings.deviceCaps & V4L2_CAP_VIDEO_CAPTURE) ||
            description->type != V4L2_BUF_TYPE_VIDEO_CAPTURE ||
            description->index >= settings.formats.size())
            return failWith(EINVAL);
        // Saved first, because the memset also wipes the index the caller passed in.
        const uint32_t index = description->index;
        std::memset(description, 0, sizeof *description);
        description->index = index;
        description->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        description->pixelformat = settings.formats[index].pixelFormat;
        copyName(description->description, sizeof description->description, "scripted format");
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto *size = static_cast<v4l2_frmsizeenum *>(argument);
        auto format =
            std::find_if(settings.formats.begin(), settings.formats.end(),
                         [&](const auto &f) { return f.pixelFormat == size->pixel_format; });
        if (format == settings.formats.end())
            return failWith(EINVAL);
        if (format->range) {
            // A range is a single answer at index 0, so the enumeration ends at index 1.
            if (size->index != 0)
                return failWith(EINVAL);
            size->type = V4L2_FRMSIZE_TYPE_STEPWISE;
            size->stepwise = *format->range;
            return 0;
        }
        if (size->index >= format->sizes.size())
            return failWith(EINVAL);
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete.width = format->sizes[size->index].first;
        size->discrete.height = format->sizes[size->index].second;
        return 0;
    }
    case VIDIOC_S_FMT: {
        auto *format = static_cast<v4l2_format *>(argument);
        if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || settings.formats.empty())
            return failWith(EINVAL);
        // Existing buffers were sized for the present format, and a dequeue copies a whole picture
        // into them. They have to be given up with a request for 0 buffers before the format can
        // change.
        if (node.busy || file.streaming || !file.buffers.empty())
            return failWith(EBUSY);
        v4l2_pix_format &pix = format->fmt.pix;
        auto offered =
            std::find_if(settings.formats.begin(), settings.formats.end(),
                         [&](const auto &f) { return f.pixelFormat == pix.pixelformat; });
        if (offered == settings.formats.end())
            offered = settings.formats.begin(); // drivers answer with one they have
        pix.pixelformat = offered->pixelFormat;
        const bool offeredSize =
            offered->range
                ? pix.width >= offered->range->min_width &&
                      pix.width <= offered->range->max_width &&
                      pix.height >= offered->range->min_height &&
                      pix.height <= offered->range->max_height
                : std::find(offered->sizes.begin(), offered->sizes.end(),
                            std::make_pair(pix.width, pix.height)) != offered->sizes.end();
        // An unoffered size is replaced, not refused: with 640x480 and 720x576 on offer, 800x600
        // becomes 640x480. The caller must read back what it got. A format with neither range nor
        // sizes would leave front() without an element.
        if (!offeredSize) {
            pix.width = offered->range ? offered->range->max_width : offered->sizes.front().first;
            pix.height =
                offered->range ? offered->range->max_height : offered->sizes.front().second;
        }
        pix.field = V4L2_FIELD_INTERLACED;
        const bool nv12 = pix.pixelformat == V4L2_PIX_FMT_NV12;
        pix.bytesperline = nv12 ? pix.width : pix.width * 2;
        // NV12 has one luma byte per pixel plus half as much chroma: 720x576 takes 622080 bytes,
        // against 829440 when packed at two bytes per pixel.
        pix.sizeimage =
            nv12 ? pix.bytesperline * pix.height * 3 / 2 : pix.bytesperline * pix.height;
        pix.colorspace = V4L2_COLORSPACE_SMPTE170M;
        // pix is the caller's own structure, already corrected, so the caller and the file agree
        // on the format.
        file.format = pix;
        file.formatSet = true;
        file.pattern.clear();
        for (int k = 0; k < kPatternPictures; ++k)
            file.pattern.push_back(patternPicture(pix, k));
        return 0;
    }
    case VIDIOC_G_PARM: {
        auto *parameters = static_cast<v4l2_streamparm *>(argument);
        if (parameters->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return failWith(EINVAL);
        std::memset(&parameters->parm, 0, sizeof parameters->parm);
        parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        parameters->parm.capture.timeperframe = settings.frameInterval;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto *request = static_cast<v4l2_requestbuffers *>(argument);
        if (request->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || request->memory != V4L2_MEMORY_MMAP)
            return failWith(EINVAL);
        if (node.busy || file.streaming)
            return failWith(EBUSY);
        // Clearing the buffers would free memory that the program still has mapped.
        if (std::any_of(file.buffers.begin(), file.buffers.end(),
                        [](const auto &b) { return b.mapped; }))
            return failWith(EBUSY);
        // Each accepted request starts from no buffers; a count of 0 stops there and only frees.
        file.buffers.clear();
        file.queue.clear();
        if (request->count == 0)
            return 0;
        if (!file.formatSet)
            return failWith(EINVAL);
        // Written back to the caller, who must use this count: asking for 20 gives 8.
        request->count = std::min(request->count, kMostBuffers);
        for (uint32_t i = 0; i < request->count; ++i) {
            File::Buffer buffer;
            // Rounds up to whole pages: a picture of 829440 bytes is 202.5 pages and gets 203, or
            // 831488 bytes.
            buffer.length = (file.format.sizeimage + kPageSize - 1) / kPageSize * kPageSize;
            buffer.memory.reset(new uint8_t[buffer.length]());
            file.buffers.push_back(std::move(buffer));
        }
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto *buffer = static_cast<v4l2_buffer *>(argument);
        if (buffer->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer->index >= file.buffers.size())
            return failWith(EINVAL);
        buffer->length = uint32_t(file.buffers[buffer->index].length);
        // All buffers have the same length, so mmap can divide the offset by it to find the index
        // again: buffer 2 of 831488 bytes lies at 1662976.
        buffer->m.offset = buffer->index * uint32_t(file.buffers[0].length);
        buffer->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC |
                        (file.buffers[buffer->index].queued ? V4L2_BUF_FLAG_QUEUED : 0);
        return 0;
    }
    case VIDIOC_QBUF: {
        auto *buffer = static_cast<v4l2_buffer *>(argument);
        // Refusing a queued buffer keeps each index in the queue at most once.
        if (buffer->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer->index >= file.buffers.size() ||
            file.buffers[buffer->index].queued)
            return failWith(EINVAL);
        file.buffers[buffer->index].queued = true;
        file.queue.push_back(buffer->index);
        // A poll that found the queue empty set no wake time for a picture, so it needs this
        // notice.
        mChanged.notify_all();
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto *buffer = static_cast<v4l2_buffer *>(argument);
        if (buffer->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || !file.streaming)
            return failWith(EINVAL);
        // A dequeue never waits; the caller waits in poll and tries again.
        if (!pictureReady(file))
            return failWith(EAGAIN);
        // Buffers are filled in the order they were queued.
        const uint32_t index = file.queue.front();
        file.queue.erase(file.queue.begin());
        File::Buffer &taken = file.buffers[index];
        taken.queued = false;
        // The bar starts over every 16 pictures: picture 17 shows place 1.
        const std::vector<uint8_t> &picture =
            file.pattern[size_t(file.sequence % kPatternPictures)];
        // Fits, because the format cannot change while buffers exist and their length is its size
        // rounded up.
        std::memcpy(taken.memory.get(), picture.data(), picture.size());
        // Stamped when the picture began: one interval before it was due.
        const auto stamp = std::chrono::duration_cast<std::chrono::microseconds>(
            pictureTime(file, file.sequence).time_since_epoch());
        std::memset(buffer, 0, sizeof *buffer);
        buffer->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer->memory = V4L2_MEMORY_MMAP;
        buffer->index = index;
        buffer->bytesused = file.format.sizeimage;
        buffer->length = uint32_t(taken.length);
        buffer->field = V4L2_FIELD_INTERLACED;
        buffer->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_DONE;
        buffer->sequence = uint32_t(file.sequence);
        buffer->timestamp.tv_sec = stamp.count() / 1000000;
        buffer->timestamp.tv_usec = stamp.count() % 1000000;
        // Counted up only now, since the pattern, the stamp and the sequence number above all
        // belong to the picture just taken.
        ++file.sequence;
        ++node.dequeued;
        if (!settings.paced)
            --node.released;
        return 0;
    }
    case VIDIOC_STREAMON:
        if (file.buffers.empty())
            return failWith(EINVAL);
        // A second stream on changes nothing, so the clock and the sequence of a running stream
        // are kept.
        if (!file.streaming) {
            file.streaming = true;
            node.streaming = true;
            file.streamStart = Steady::now();
            file.sequence = 0;
        }
        return 0;
    case VIDIOC_STREAMOFF:
        file.streaming = false;
        node.streaming = false;
        // Stream off hands every buffer back to the program, which must queue them again before
        // the next start. The buffers and their mappings stay.
        for (auto &buffer : file.buffers)
            buffer.queued = false;
        file.queue.clear();
        return 0;
    default:
        return failWith(ENOTTY);
    }
}

// Only the descriptor, offset and length count; the wanted address, protection and flags are
// ignored.
void *ScriptedV4l2Device::mmap(void *, size_t length, int, int, int fd, off_t offset) {
    std::lock_guard<std::mutex> lock(mLock);
    File *file = fileFor(fd);
    if (!file) {
        errno = EBADF;
        return MAP_FAILED;
    }
    if (!file->node->present) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    // The empty test comes first, because the checks after it read and divide by the length of
    // buffer 0.
    if (file->buffers.empty() || offset < 0 || size_t(offset) % file->buffers[0].length != 0) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    const size_t index = size_t(offset) / file->buffers[0].length;
    if (index >= file->buffers.size() || length > file->buffers[index].length) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // Mapping a buffer again gives the same address and is not counted twice; one munmap undoes
    // both.
    if (!file->buffers[index].mapped)
        ++mMapped;
    file->buffers[index].mapped = true;
    return file->buffers[index].memory.get();
}

// Finds the buffer by its start address among all open files, also those of unplugged nodes. The
// memory itself stays until the buffers are requested anew or the file is closed; a second unmap
// fails with EINVAL.
int ScriptedV4l2Device::munmap(void *address, size_t) {
    std::lock_guard<std::mutex> lock(mLock);
    for (auto &[fd, file] : mFiles) {
        for (auto &buffer : file->buffers) {
            if (buffer.memory.get() == address && buffer.mapped) {
                buffer.mapped = false;
                --mMapped;
                return 0;
            }
        }
    }
    return failWith(EINVAL);
}

// Looks at every file, then sleeps until something changes, a picture falls due or the time is up.
// A negative timeout counts as 0.
int ScriptedV4l2Device::poll(struct pollfd *fds, unsigned long count, int timeoutMilliseconds) {
    const auto deadline =
        Steady::now() + std::chrono::milliseconds(std::max(timeoutMilliseconds, 0));
    std::unique_lock<std::mutex> lock(mLock);
    for (;;) {
        int ready = 0;
        for (unsigned long i = 0; i < count; ++i) {
            // Every round starts afresh and looks each descriptor up again, because other threads
            // can close files or take pictures while the wait has released the lock.
            fds[i].revents = 0;
            File *file = fileFor(fds[i].fd);
            if (!file)
                fds[i].revents = POLLNVAL;
            else if (!file->node->present)
                fds[i].revents = POLLERR | POLLHUP;
            else if (!file->streaming)
                fds[i].revents = POLLERR;
            else if (pictureReady(*file))
                fds[i].revents = short(fds[i].events & (POLLIN | POLLRDNORM));
            ready += fds[i].revents ? 1 : 0;
        }
        if (ready > 0)
            return ready;
        // Tested after the look at the files, so a timeout of 0 still reports what is ready now.
        if (Steady::now() >= deadline)
            return 0;
        // Paced pictures fall due without a notice: wake for the next one.
        Steady::time_point wake = deadline;
        // Stalled, unpaced or bufferless files have no due time; only a notice can make them
        // ready.
        for (unsigned long i = 0; i < count; ++i) {
            const File *file = fileFor(fds[i].fd);
            if (file && file->streaming && file->node->settings.paced && !file->node->stalled &&
                !file->queue.empty())
                wake = std::min(wake, nextPictureDue(*file));
        }
        // Gives up mLock while it sleeps, so other threads can queue or release meanwhile. Waking
        // too early does no harm, as the loop checks everything again.
        mChanged.wait_until(lock, wake);
    }
}

} // namespace platform
