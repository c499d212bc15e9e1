/*
 * Reads pictures from V4L2 nodes by memory-mapped streaming and hands them on as sample buffers.
 * probe opens a node briefly and records what it offers; choose picks a format and size from that
 * record without asking the driver again. openSource opens the node anew and gives the descriptor
 * to a V4l2VideoSource, or passes a sound request to the sound input found under the same USB
 * device. start sets the format, maps and queues the buffers, turns the stream on and last starts
 * a thread, which copies usable pictures into pooled pixel buffers until stop joins it. stop must
 * therefore not be called from that thread, which also runs the handlers.
 */
#include "Platform/capture/v4l2_capture_device.h"

#include "Platform/app/system_log.h"
#include "Platform/capture/sound_input_capture_device.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <thread>

namespace platform {

namespace {

// The formats the layer takes, in the order it prefers them.
constexpr uint32_t kPreferredFormats[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_NV12};
constexpr uint32_t kBufferCount = 4;
// The streaming thread looks for a stop this often while no picture comes.
constexpr int kPollMilliseconds = 100;
// Pictures out at once (held by outputs, writers, the preview) before the
// source drops one.
constexpr size_t kPictureBuffers = 48;

// capabilities describes the whole physical device, device_caps the opened node alone. A metadata
// node beside a camera can show video capture in the first field, so the node's own field wins
// when the driver fills it.
uint32_t nodeCapabilities(const v4l2_capability &caps) {
    return (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
}

std::string cardName(const v4l2_capability &caps) {
    const char *card = reinterpret_cast<const char *>(caps.card);
    return std::string(card, strnlen(card, sizeof caps.card));
}

// Sorts errno values into the error kinds a caller can tell apart; what names the failed step and
// appears in the general message alone.
CaptureError errorFor(int code, const std::string &device, const char *what) {
    switch (code) {
    case ENODEV:
    case ENOENT:
    case ENXIO:
        return {CaptureErrorCode::DeviceNotConnected,
                "The device " + device + " is not connected."};
    case EBUSY:
        return {CaptureErrorCode::DeviceInUse,
                "The device " + device + " is in use by another program."};
    default:
        return {CaptureErrorCode::DeviceFailed,
                "The device " + device + " failed (" + what + ": " + strerror(code) + ")."};
    }
}

void addSize(std::vector<std::pair<int32_t, int32_t>> &sizes, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        return;
    const std::pair<int32_t, int32_t> size{int32_t(width), int32_t(height)};
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end())
        sizes.push_back(size);
}

// The sizes the node offers for a format. A stepwise range gives its
// smallest and largest size, and 640 x 480 when it lies on the range's
// steps.
std::vector<std::pair<int32_t, int32_t>> frameSizes(V4l2Kernel &kernel, int fd, uint32_t format) {
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (uint32_t index = 0; index < 256; ++index) {
        v4l2_frmsizeenum size{};
        size.index = index;
        size.pixel_format = format;
        if (kernel.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0)
            break;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            addSize(sizes, size.discrete.width, size.discrete.height);
            continue;
        }
        const v4l2_frmsize_stepwise &range = size.stepwise;
        const uint32_t stepX = std::max(range.step_width, 1u);
        const uint32_t stepY = std::max(range.step_height, 1u);
        addSize(sizes, range.min_width, range.min_height);
        // For a range from 160 x 120 to 1920 x 1080 in steps of 16 x 8, 480 % 16 and 360 % 8 are
        // both 0, so 640 x 480 is added. With a vertical step of 32 the remainder is 8 and it is
        // not. The bounds are tested first because the subtractions are unsigned and would wrap.
        if (640 >= range.min_width && 640 <= range.max_width && 480 >= range.min_height &&
            480 <= range.max_height && (640 - range.min_width) % stepX == 0 &&
            (480 - range.min_height) % stepY == 0)
            addSize(sizes, 640, 480);
        addSize(sizes, range.max_width, range.max_height);
        break; // a range is the only entry
    }
    return sizes;
}

// Gives microseconds on the monotonic clock: 12 s and 345678 us become 12345678 / 1000000. A stamp
// on another clock, or one of zero, is replaced by the present steady_clock time, which on Linux
// reads the same monotonic clock.
MediaTime timeOf(const v4l2_buffer &buffer) {
    const bool monotonic =
        (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    if (monotonic && (buffer.timestamp.tv_sec || buffer.timestamp.tv_usec))
        return makeMediaTime(int64_t(buffer.timestamp.tv_sec) * 1000000 + buffer.timestamp.tv_usec,
                             1000000);
    // No capture time from the driver: the time it was taken from it.
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return makeMediaTime(now.count(), 1000000);
}

} // namespace

// 0 means that the layer has no matching format; start uses it to refuse one the driver put in
// place of the choice.
OSType pixelFormatForV4l2(uint32_t v4l2PixelFormat) {
    switch (v4l2PixelFormat) {
    case V4L2_PIX_FMT_YUYV:
        return kCVPixelFormatType_422YpCbCr8_yuvs;
    case V4L2_PIX_FMT_UYVY:
        return kCVPixelFormatType_422YpCbCr8;
    case V4L2_PIX_FMT_NV12:
        return kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Streaming

class V4l2VideoSource final : public CaptureSource {
public:
    // Takes over fd, which the destructor closes. The shared reference keeps the device, and with
    // it the name used in errors, alive as long as the source.
    V4l2VideoSource(std::shared_ptr<V4l2CaptureDevice> device, int fd)
        : mDevice(std::move(device)), mKernel(mDevice->mKernel), mFd(fd) {}
    ~V4l2VideoSource() override {
        stop();
        mKernel.close(mFd);
    }

    CaptureMediaType mediaType() const override { return CaptureMediaType::Video; }

    bool start(CaptureSessionPreset preset, SampleHandler onSample, ErrorHandler onError,
               CaptureError *error) override;
    void stop() override;

private:
    // One driver buffer mapped into this process. Its place in mMappings equals the driver's
    // buffer index, which picture relies on.
    struct Mapping {
        void *address = MAP_FAILED;
        size_t length = 0;
    };
    bool fail(int code, const char *what, CaptureError *error);
    void releaseBuffers();
    void run();
    SampleBufferRef picture(const v4l2_buffer &buffer);

    std::shared_ptr<V4l2CaptureDevice> mDevice;
    V4l2Kernel &mKernel;
    const int mFd;

    // Set by start, read by the streaming thread while it runs.
    v4l2_pix_format mFormat{};
    VideoFormatDescriptionRef mDescription;
    // Stays invalid when the driver tells no frame interval; samples then carry no valid duration.
    MediaTime mFrameDuration = kMediaTimeInvalid;
    std::vector<Mapping> mMappings;
    std::shared_ptr<PixelBufferPool> mPool;
    SampleHandler mOnSample;
    ErrorHandler mOnError;

    std::thread mThread;
    // Relaxed order is enough: the flag carries no other data, and starting and joining the thread
    // order the rest.
    std::atomic<bool> mStopping{false};
    bool mStreaming = false;
    bool mLoggedDrop = false; // streaming thread only
};

// Ends a failed start: fills error if wanted, undoes the mappings made so far and returns false
// for start to pass on. code is a copy, so the clean-up calls cannot change it through errno.
bool V4l2VideoSource::fail(int code, const char *what, CaptureError *error) {
    if (error)
        *error = errorFor(code, mDevice->localizedName(), what);
    releaseBuffers();
    return false;
}

bool V4l2VideoSource::start(CaptureSessionPreset preset, SampleHandler onSample,
                            ErrorHandler onError, CaptureError *error) {
    // A thread that ended on an error is still joinable, and assigning a new one over it would
    // terminate the program. stop joins it and also frees the old buffers, which must go before a
    // driver accepts a new format.
    if (mThread.joinable())
        stop();
    const auto choice = mDevice->choose(preset);
    if (!choice) {
        if (error)
            *error = {CaptureErrorCode::DeviceNotSupported,
                      "The device " + mDevice->localizedName() + " gives no picture at that size."};
        return false;
    }
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = uint32_t(choice->width);
    format.fmt.pix.height = uint32_t(choice->height);
    format.fmt.pix.pixelformat = choice->v4l2PixelFormat;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (mKernel.ioctl(mFd, VIDIOC_S_FMT, &format) < 0)
        return fail(errno, "setting the format", error);
    // The driver may change the size, format and row length to what it can do, so from here on its
    // answer counts, not the choice.
    mFormat = format.fmt.pix;
    const OSType pixelFormat = pixelFormatForV4l2(mFormat.pixelformat);
    const size_t rowBytes =
        mFormat.pixelformat == V4L2_PIX_FMT_NV12 ? mFormat.width : mFormat.width * 2;
    // Raises a row length that is missing or too small: 640 pixels need 1280 bytes in a packed
    // format and 640 in NV12. picture takes this value as the distance between rows.
    mFormat.bytesperline = std::max<uint32_t>(mFormat.bytesperline, uint32_t(rowBytes));
    mPool = PixelBufferPool::create(mFormat.width, mFormat.height, pixelFormat, kPictureBuffers);
    mDescription =
        makeVideoFormatDescription(pixelFormat, int32_t(mFormat.width), int32_t(mFormat.height));
    if (!pixelFormat || !mPool || !mDescription) {
        if (error)
            *error = {CaptureErrorCode::DeviceNotSupported,
                      "The device " + mDevice->localizedName() +
                          " gives pictures in a format that cannot be recorded."};
        return false;
    }

    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    mFrameDuration = kMediaTimeInvalid;
    // The frame interval is optional: 1/30 gives a duration of 1/30 s, while a failed call, a
    // missing capability or a zero in either part leaves it invalid without failing the start.
    if (mKernel.ioctl(mFd, VIDIOC_G_PARM, &parameters) == 0 &&
        (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) &&
        parameters.parm.capture.timeperframe.numerator > 0 &&
        parameters.parm.capture.timeperframe.denominator > 0)
        mFrameDuration = makeMediaTime(parameters.parm.capture.timeperframe.numerator,
                                       int32_t(parameters.parm.capture.timeperframe.denominator));

    v4l2_requestbuffers request{};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    request.count = kBufferCount;
    if (mKernel.ioctl(mFd, VIDIOC_REQBUFS, &request) < 0)
        return fail(errno, "asking for buffers", error);
    // The driver may grant another number than asked for. With a single buffer it would have
    // nowhere to write while a picture is being copied.
    if (request.count < 2)
        return fail(ENOMEM, "asking for buffers", error);
    for (uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (mKernel.ioctl(mFd, VIDIOC_QUERYBUF, &buffer) < 0)
            return fail(errno, "reading a buffer", error);
        Mapping mapping;
        mapping.length = buffer.length;
        mapping.address = mKernel.mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED,
                                       mFd, off_t(buffer.m.offset));
        if (mapping.address == MAP_FAILED)
            return fail(errno, "mapping a buffer", error);
        // Recorded before queueing, so that fail unmaps this buffer too if VIDIOC_QBUF is refused.
        mMappings.push_back(mapping);
        if (mKernel.ioctl(mFd, VIDIOC_QBUF, &buffer) < 0)
            return fail(errno, "queueing a buffer", error);
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (mKernel.ioctl(mFd, VIDIOC_STREAMON, &type) < 0)
        return fail(errno, "starting the stream", error);
    mStreaming = true;
    mOnSample = std::move(onSample);
    mOnError = std::move(onError);
    mStopping.store(false, std::memory_order_relaxed);
    mLoggedDrop = false;
    // Started last, because the thread reads the format, mappings and handlers without a lock.
    mThread = std::thread([this] { run(); });
    return true;
}

// Can be called repeatedly and without a start. The join comes before releaseBuffers, as the
// thread may be copying from a mapping; while no picture comes, the thread sees the flag within
// about 100 ms. After the join no handler runs any more, so both can be dropped with whatever they
// hold.
void V4l2VideoSource::stop() {
    mStopping.store(true, std::memory_order_relaxed);
    if (mThread.joinable())
        mThread.join();
    releaseBuffers();
    mOnSample = nullptr;
    mOnError = nullptr;
}

void V4l2VideoSource::releaseBuffers() {
    if (mStreaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        mKernel.ioctl(mFd, VIDIOC_STREAMOFF, &type); // fails once the device is gone
        mStreaming = false;
    }
    for (const Mapping &mapping : mMappings)
        mKernel.munmap(mapping.address, mapping.length);
    if (!mMappings.empty()) {
        // The count stays 0, which asks the driver to free its buffers. This follows the
        // unmapping, since a driver can refuse to free buffers that are still mapped.
        v4l2_requestbuffers request{};
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        mKernel.ioctl(mFd, VIDIOC_REQBUFS, &request);
    }
    mMappings.clear();
}

// A round that finds a picture takes the filled buffer, copies the picture out, gives the buffer
// back and then calls the handler, so a slow handler holds no driver buffer. A failure is reported
// once and ends the thread; the mappings stay until stop.
void V4l2VideoSource::run() {
    while (!mStopping.load(std::memory_order_relaxed)) {
        pollfd ready{mFd, POLLIN, 0};
        const int polled = mKernel.poll(&ready, 1, kPollMilliseconds);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0) {
            mOnError(errorFor(errno, mDevice->localizedName(), "waiting for a picture"));
            return;
        }
        if (polled == 0)
            continue; // no picture yet; a stalled device is waited for
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (mKernel.ioctl(mFd, VIDIOC_DQBUF, &buffer) < 0) {
            // The descriptor is non-blocking, so a wake-up without a finished buffer shows as
            // EAGAIN and leads to another wait.
            if (errno == EAGAIN || errno == EINTR)
                continue;
            mOnError(errorFor(errno, mDevice->localizedName(), "taking a picture"));
            return;
        }
        SampleBufferRef sample;
        // A buffer flagged as faulty gives no sample but is still queued again below; otherwise
        // the driver would run out of buffers after a few bad pictures.
        if (buffer.index < mMappings.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR))
            sample = picture(buffer);
        if (mKernel.ioctl(mFd, VIDIOC_QBUF, &buffer) < 0) {
            mOnError(errorFor(errno, mDevice->localizedName(), "giving a buffer back"));
            return;
        }
        if (sample)
            mOnSample(sample);
    }
}

// Copies one driver buffer into a pixel buffer from the pool. nullptr means that a picture is left
// out, not that the stream has failed.
SampleBufferRef V4l2VideoSource::picture(const v4l2_buffer &buffer) {
    const size_t width = mFormat.width;
    const size_t height = mFormat.height;
    const size_t stride = mFormat.bytesperline;
    const bool nv12 = mFormat.pixelformat == V4L2_PIX_FMT_NV12;
    // At 640 x 480, NV12 with rows of 640 bytes needs 307200 + 153600 = 460800 bytes, a packed
    // format with rows of 1280 needs 614400. The filled length and the mapping must both reach
    // that, or the copies would use stale bytes or read past the end.
    const size_t needed = nv12 ? stride * height + stride * (height / 2) : stride * height;
    if (buffer.bytesused < needed || mMappings[buffer.index].length < needed)
        return nullptr; // a short picture: left out
    PixelBufferRef image;
    if (mPool->createPixelBuffer(&image) != kCVReturnSuccess) {
        // Logged once per start, since a full pool could otherwise fill the log at the frame rate.
        if (!mLoggedDrop)
            systemLog("video capture: pictures are held up downstream; dropping some");
        mLoggedDrop = true;
        return nullptr;
    }
    const auto *data = static_cast<const uint8_t *>(mMappings[buffer.index].address);
    image->lockBaseAddress(0);
    if (nv12) {
        for (size_t y = 0; y < height; ++y)
            std::memcpy(image->baseAddressOfPlane(0) + y * image->bytesPerRowOfPlane(0),
                        data + y * stride, width);
        // The chroma rows follow the luma directly, with the same row length and half as many
        // rows.
        const uint8_t *chroma = data + stride * height;
        for (size_t y = 0; y < height / 2; ++y)
            std::memcpy(image->baseAddressOfPlane(1) + y * image->bytesPerRowOfPlane(1),
                        chroma + y * stride, width);
    } else if (image->bytesPerRow() == stride) {
        std::memcpy(image->baseAddress(), data, stride * height);
    } else {
        // The row lengths differ, so rows are copied singly and the padding is left out.
        for (size_t y = 0; y < height; ++y)
            std::memcpy(image->baseAddress() + y * image->bytesPerRow(), data + y * stride,
                        width * 2);
    }
    image->unlockBaseAddress(0);
    return SampleBuffer::createForImageBuffer(std::move(image), mDescription,
                                              {mFrameDuration, timeOf(buffer), kMediaTimeInvalid});
}

// ---------------------------------------------------------------------------
// The device

std::shared_ptr<V4l2CaptureDevice>
V4l2CaptureDevice::probe(V4l2Kernel &kernel, const VideoNode &node, AudioHardware &audio) {
    // This descriptor lasts for the probe alone. A node that cannot be opened yields no device.
    const int fd = kernel.open(node.devnode.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    std::shared_ptr<V4l2CaptureDevice> device(new V4l2CaptureDevice(kernel, node, audio));
    v4l2_capability caps{};
    const bool capture = kernel.ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 &&
                         (nodeCapabilities(caps) & V4L2_CAP_VIDEO_CAPTURE) &&
                         (nodeCapabilities(caps) & V4L2_CAP_STREAMING);
    if (capture) {
        device->mCard = cardName(caps);
        std::vector<uint32_t> offered;
        for (uint32_t index = 0; index < 256; ++index) {
            v4l2_fmtdesc description{};
            description.index = index;
            description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (kernel.ioctl(fd, VIDIOC_ENUM_FMT, &description) < 0)
                break;
            offered.push_back(description.pixelformat);
        }
        // Walks the preference list, not the driver's, so that mFormats ends up in the order
        // choose depends on. A format without a usable size is left out.
        for (uint32_t format : kPreferredFormats) {
            if (std::find(offered.begin(), offered.end(), format) == offered.end())
                continue;
            PixelFormatSizes entry{format, frameSizes(kernel, fd, format)};
            if (!entry.sizes.empty())
                device->mFormats.push_back(std::move(entry));
        }
    }
    kernel.close(fd);
    if (!capture || device->mFormats.empty())
        return nullptr;
    return device;
}

std::optional<V4l2CaptureDevice::Choice>
V4l2CaptureDevice::choose(CaptureSessionPreset preset) const {
    // The first format (in the order of preference) that has the size.
    if (preset == CaptureSessionPreset::Preset640x480) {
        for (const PixelFormatSizes &format : mFormats) {
            for (const auto &[width, height] : format.sizes) {
                if (width == 640 && height == 480)
                    return Choice{format.v4l2PixelFormat, 640, 480};
            }
        }
        return std::nullopt;
    }
    // With YUYV at 640 x 480 and 1280 x 720 and NV12 at 1920 x 1080, NV12 wins by 2073600 to
    // 921600 pixels. The strict comparison lets the earlier, preferred format keep a tie.
    std::optional<Choice> largest;
    for (const PixelFormatSizes &format : mFormats) {
        for (const auto &[width, height] : format.sizes) {
            if (!largest || int64_t(width) * height > int64_t(largest->width) * largest->height)
                largest = Choice{format.v4l2PixelFormat, width, height};
        }
    }
    return largest;
}

bool V4l2CaptureDevice::supportsSessionPreset(CaptureSessionPreset preset) const {
    return choose(preset).has_value();
}

std::optional<CaptureVideoFormat>
V4l2CaptureDevice::videoFormatForPreset(CaptureSessionPreset preset) const {
    const auto choice = choose(preset);
    if (!choice)
        return std::nullopt;
    return CaptureVideoFormat{pixelFormatForV4l2(choice->v4l2PixelFormat), choice->width,
                              choice->height};
}

// Finds the sound input of the same USB device in two steps, from the USB device to a UID and from
// the UID to the present device ID. Nothing is cached, so the answer can change between calls; a
// miss in either step gives kAudioObjectUnknown.
AudioDeviceID V4l2CaptureDevice::soundInput() const {
    if (mNode.usbDevice.empty())
        return kAudioObjectUnknown;
    std::string uid;
    AudioDeviceID device = kAudioObjectUnknown;
    if (mAudio.getDeviceUIDBelowRegistryEntry(mNode.usbDevice, AudioDirection::Input, uid) !=
            kAudioHardwareNoError ||
        mAudio.getDeviceForUID(uid, device) != kAudioHardwareNoError)
        return kAudioObjectUnknown;
    return device;
}

bool V4l2CaptureDevice::hasMediaType(CaptureMediaType type) const {
    if (type == CaptureMediaType::Video)
        return true;
    // A device that went away (or whose backend did) asks the audio
    // hardware nothing more.
    return isConnected() && soundInput() != kAudioObjectUnknown;
}

std::unique_ptr<CaptureSource> V4l2CaptureDevice::openSource(CaptureMediaType type,
                                                             CaptureError *error) {
    if (!isConnected()) {
        if (error)
            *error = errorFor(ENODEV, mCard, "opening");
        return nullptr;
    }
    if (type == CaptureMediaType::Audio) {
        const AudioDeviceID input = soundInput();
        if (input == kAudioObjectUnknown) {
            if (error)
                *error = {CaptureErrorCode::DeviceNotConnected,
                          "The device " + mCard + " gives no sound."};
            return nullptr;
        }
        return makeSoundInputSource(mAudio, input, mCard, error);
    }
    if (type != CaptureMediaType::Video)
        return nullptr;
    // Non-blocking, so that the streaming thread waits in poll, where it can look for a stop, and
    // not in VIDIOC_DQBUF.
    const int fd = mKernel.open(mNode.devnode.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        if (error)
            *error = errorFor(errno, mCard, "opening");
        return nullptr;
    }
    // A node streaming for another program refuses buffers: asking for none
    // tells without taking anything.
    v4l2_requestbuffers request{};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (mKernel.ioctl(fd, VIDIOC_REQBUFS, &request) < 0 && errno != EINVAL) {
        // Saved first, because close may overwrite errno.
        const int code = errno;
        mKernel.close(fd);
        if (error)
            *error = errorFor(code, mCard, "opening");
        return nullptr;
    }
    return std::make_unique<V4l2VideoSource>(shared_from_this(), fd);
}

} // namespace platform
