/*
 * Simulates cameras and microphones by computing their pictures and sound. Each started source has
 * a thread that waits until a buffer is due, makes it and hands it to the sample handler. Buffer
 * times are counted from the device's origin, which picture and sound share, so flashes and clicks
 * mark the same sync instants. A source keeps its device alive by a shared pointer; the device
 * holds plain pointers to its open sources, to tell them when it is unplugged. The backend keeps
 * the list of devices and posts the notices as they come and go.
 */
#include "Platform/capture/virtual_capture_backend.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <numbers>
#include <thread>

namespace platform {

namespace {

using Steady = std::chrono::steady_clock;

constexpr int32_t kBarWidth = 32;
constexpr int32_t kBarStep = 8; // pixels a picture
constexpr double kClickSeconds = 0.001;
// The limit of one stream's picture pool. At 25 pictures a second, 48 buffers are just under two
// seconds of pictures held downstream before new ones are dropped.
constexpr size_t kPictureBuffers = 48;

// Nanoseconds of a media time.
int64_t nanoseconds(MediaTime time) {
    return rescaleTime(time, 1, 1000000000);
}

struct VirtualDevice;

// The pacing thread of one started stream: it wakes at each due time and
// makes the next buffer, until stopped or its device goes away.
class VirtualSource : public CaptureSource {
public:
    explicit VirtualSource(std::shared_ptr<VirtualDevice> device) : mDevice(std::move(device)) {}
    ~VirtualSource() override;

    bool start(CaptureSessionPreset preset, SampleHandler onSample, ErrorHandler onError,
               CaptureError *error) override;
    // May be called before a start and more than once, since only a joinable thread is joined. The
    // flag is set under the lock so that the thread cannot miss it between testing its condition
    // and going to sleep. Not to be called from a sample or error handler: those run on the very
    // thread that is joined here.
    void stop() override {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mStopping = true;
        }
        mWake.notify_all();
        if (mThread.joinable())
            mThread.join();
    }
    // The device went away: the stream ends with an error.
    void unplug() {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mUnplugged = true;
        }
        // Only wakes the thread and does not join it: the thread reports the error itself and
        // ends, and a later stop() collects it.
        mWake.notify_all();
    }

protected:
    // Prepares the stream (at start); false with the reason.
    virtual bool prepare(CaptureSessionPreset preset, CaptureError *error) = 0;
    // The time of buffer n from the device's origin, and the buffer.
    virtual int64_t dueNanoseconds(int64_t n) const = 0;
    // Runs on the pacing thread with no lock held. A null result means that this buffer is
    // skipped; the stream goes on with the next number.
    virtual SampleBufferRef make(int64_t n) = 0;
    // The first buffer whose time lies after the start.
    virtual int64_t firstIndex(int64_t nanosecondsSinceOrigin) const = 0;

    std::shared_ptr<VirtualDevice> mDevice;

private:
    void run();

    std::mutex mLock;
    std::condition_variable mWake;
    bool mStopping = false;
    bool mUnplugged = false;
    SampleHandler mOnSample;
    ErrorHandler mOnError;
    std::thread mThread;
};

struct VirtualDevice final : public CaptureDevice,
                             public std::enable_shared_from_this<VirtualDevice> {
    // The settings are copied and const, so sources on several threads read them without a lock,
    // and a caller's later changes have no effect.
    VirtualDevice(VirtualCaptureDeviceSettings s, std::string id)
        : settings(std::move(s)), identifier(std::move(id)), origin(Steady::now()) {}

    std::string uniqueID() const override { return identifier; }
    std::string localizedName() const override { return settings.name; }
    bool hasMediaType(CaptureMediaType type) const override {
        switch (type) {
        case CaptureMediaType::Video:
            return settings.providesVideo;
        case CaptureMediaType::Audio:
            return settings.providesAudio;
        case CaptureMediaType::Muxed:
            return settings.providesVideo && settings.providesAudio;
        }
        return false;
    }
    std::optional<CaptureVideoFormat>
    videoFormatForPreset(CaptureSessionPreset preset) const override {
        if (!settings.providesVideo)
            return std::nullopt;
        std::optional<CaptureVideoFormat> chosen;
        // High takes the largest area: of 640x480 (307200 pixels) and 1280x720 (921600) it picks
        // the second, and of equal areas the one listed first. The 640x480 preset needs an exact
        // match and otherwise gives nothing. The products are 64-bit so that large sizes cannot
        // overflow.
        for (const auto &[width, height] : settings.sizes) {
            const CaptureVideoFormat format{settings.pixelFormat, width, height};
            if (preset == CaptureSessionPreset::Preset640x480 && width == 640 && height == 480)
                return format;
            if (preset == CaptureSessionPreset::High &&
                (!chosen || int64_t(width) * height > int64_t(chosen->width) * chosen->height))
                chosen = format;
        }
        return chosen;
    }
    bool supportsSessionPreset(CaptureSessionPreset preset) const override {
        // A device with sound only agrees to every preset, since presets choose a picture size.
        return !settings.providesVideo || videoFormatForPreset(preset).has_value();
    }
    bool isConnected() const override { return connected.load(std::memory_order_acquire); }
    std::unique_ptr<CaptureSource> openSource(CaptureMediaType type, CaptureError *error) override;

    void unplug() {
        // The flag falls before the sources are told, so a start that comes after it is refused by
        // isConnected.
        connected.store(false, std::memory_order_release);
        // Held while each source takes its own lock, so the order is sourcesLock first, then the
        // source's mLock. It also keeps a source from being destroyed during the loop, because its
        // destructor has to pass through forget.
        std::lock_guard<std::mutex> lock(sourcesLock);
        for (VirtualSource *source : sources)
            source->unplug();
    }
    void forget(VirtualSource *source) {
        std::lock_guard<std::mutex> lock(sourcesLock);
        std::erase(sources, source);
    }

    const VirtualCaptureDeviceSettings settings;
    const std::string identifier;
    const Steady::time_point origin;
    std::atomic<bool> connected{true};
    std::mutex sourcesLock;
    std::vector<VirtualSource *> sources; // the open ones
};

VirtualSource::~VirtualSource() {
    // The derived destructors have already stopped the thread, so this finds nothing to join
    // there. The source must leave the device's list before its memory goes, or unplug would
    // follow a dangling pointer.
    stop();
    mDevice->forget(this);
}

bool VirtualSource::start(CaptureSessionPreset preset, SampleHandler onSample, ErrorHandler onError,
                          CaptureError *error) {
    // Ends an earlier run first, so a source can be started again, and prepare and the handlers
    // can be changed without a lock because no thread is reading them.
    stop();
    if (!mDevice->isConnected()) {
        if (error)
            *error = {CaptureErrorCode::DeviceNotConnected,
                      "The device " + mDevice->settings.name + " is not connected."};
        return false;
    }
    if (!prepare(preset, error))
        return false;
    mOnSample = std::move(onSample);
    mOnError = std::move(onError);
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStopping = false;
        mUnplugged = false;
    }
    mThread = std::thread([this] { run(); });
    return true;
}

void VirtualSource::run() {
    const int64_t since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - mDevice->origin)
            .count();
    // Counting begins at the first buffer that starts after this moment. With pictures of 40 ms
    // and a start 100 ms after the origin, 100 / 40 + 1 gives n = 3: it covers 120 to 160 ms and
    // is handed over at 160 ms. Each due time is worked out from the origin, not from the last
    // wake, so delays do not add up; after a late wake the waits return at once until the stream
    // has caught up.
    for (int64_t n = firstIndex(since);; ++n) {
        // A buffer is ready once its last sample is due.
        const auto due = mDevice->origin + std::chrono::nanoseconds(dueNanoseconds(n + 1));
        std::unique_lock<std::mutex> lock(mLock);
        mWake.wait_until(lock, due, [this] { return mStopping || mUnplugged; });
        // Stopping is tested before unplugging, so a source that is both ends without calling the
        // error handler.
        if (mStopping)
            return;
        if (mUnplugged) {
            lock.unlock();
            mOnError({CaptureErrorCode::DeviceNotConnected,
                      "The device " + mDevice->settings.name + " was disconnected."});
            return;
        }
        // Released before the handler is called, so that stop and unplug can set their flags while
        // a sample is being worked on.
        lock.unlock();
        if (SampleBufferRef sample = make(n))
            mOnSample(sample);
    }
}

class VirtualVideoSource final : public VirtualSource {
public:
    using VirtualSource::VirtualSource;
    // The thread calls make and dueNanoseconds of this class and uses its pool, so it has to end
    // before these members are destroyed; the base destructor would be too late.
    ~VirtualVideoSource() override { stop(); }
    CaptureMediaType mediaType() const override { return CaptureMediaType::Video; }

protected:
    bool prepare(CaptureSessionPreset preset, CaptureError *error) override {
        const auto format = mDevice->videoFormatForPreset(preset);
        // Made anew at each start, since the preset may ask for another size.
        if (format)
            mPool = PixelBufferPool::create(size_t(format->width), size_t(format->height),
                                            format->pixelFormat, kPictureBuffers);
        if (format)
            mDescription =
                makeVideoFormatDescription(format->pixelFormat, format->width, format->height);
        if (!format || !mPool || !mDescription) {
            if (error)
                *error = {CaptureErrorCode::DeviceNotSupported,
                          "The device " + mDevice->settings.name +
                              " gives no picture at that size."};
            return false;
        }
        return true;
    }
    int64_t dueNanoseconds(int64_t n) const override {
        return n * nanoseconds(mDevice->settings.frameDuration);
    }
    int64_t firstIndex(int64_t since) const override {
        // The frame duration must come to at least one nanosecond, because it is the divisor here.
        return since / nanoseconds(mDevice->settings.frameDuration) + 1;
    }
    SampleBufferRef make(int64_t n) override {
        PixelBufferRef picture;
        if (mPool->createPixelBuffer(&picture) != kCVReturnSuccess)
            return nullptr; // held up downstream: this one is dropped
        const int64_t start = dueNanoseconds(n);
        const int64_t end = dueNanoseconds(n + 1);
        const int64_t interval =
            std::chrono::duration_cast<std::chrono::nanoseconds>(mDevice->settings.syncInterval)
                .count();
        // The picture whose span holds a sync instant flashes.
        const int64_t nextInstant = interval > 0 ? (start + interval - 1) / interval * interval : 0;
        // The instant is the start rounded up to a multiple of the interval. With pictures of 30
        // ms and an interval of 1 s, picture 33 covers 990 to 1020 ms; its next instant is 1000,
        // so it flashes. Picture 34 starts at 1020, its next instant is 2000, and it does not. An
        // instant exactly at the end belongs to the next picture. An interval of zero turns
        // flashes off.
        const bool flash = interval > 0 && nextInstant < end;
        draw(*picture, n, flash);
        const MediaTime duration = mDevice->settings.frameDuration;
        // The stamp is on the steady clock: the origin's own reading plus the start of the
        // picture, not the later moment at which it is handed over.
        const MediaTime time = makeMediaTime(
            std::chrono::duration_cast<std::chrono::nanoseconds>(mDevice->origin.time_since_epoch())
                    .count() +
                start,
            1000000000);
        return SampleBuffer::createForImageBuffer(std::move(picture), mDescription,
                                                  {duration, time, kMediaTimeInvalid});
    }

private:
    // A grey field with a light bar moving across; all white for a flash.
    void draw(PixelBuffer &picture, int64_t n, bool flash) {
        const size_t width = picture.width();
        const bool uyvy = picture.pixelFormatType() == kCVPixelFormatType_422YpCbCr8;
        // At a width of 640 the bar crosses in 80 pictures: picture 79 has it at 632, cut off by
        // the right edge, and picture 80 is back at 0.
        const int32_t bar = int32_t((n * kBarStep) % int64_t(width));
        picture.lockBaseAddress(0);
        for (size_t y = 0; y < picture.height(); ++y) {
            uint8_t *row = picture.baseAddress() + y * picture.bytesPerRow();
            // Two neighbouring pixels share four bytes, two of luma and two of chroma, so the
            // width is taken to be even. Chroma stays at 128, which is neutral and makes
            // everything grey. Formats other than 422YpCbCr8 are written luma first.
            for (size_t x = 0; x < width; x += 2) {
                const bool inBar = int32_t(x) >= bar && int32_t(x) < bar + kBarWidth;
                const uint8_t luma = flash ? 235 : inBar ? 200 : 80;
                uint8_t *p = row + x * 2;
                if (uyvy) {
                    p[0] = 128, p[1] = luma, p[2] = 128, p[3] = luma;
                } else {
                    p[0] = luma, p[1] = 128, p[2] = luma, p[3] = 128;
                }
            }
        }
        picture.unlockBaseAddress(0);
    }

    std::shared_ptr<PixelBufferPool> mPool;
    VideoFormatDescriptionRef mDescription;
};

class VirtualAudioSource final : public VirtualSource {
public:
    explicit VirtualAudioSource(std::shared_ptr<VirtualDevice> device)
        : VirtualSource(std::move(device)) {
        // Read through mDevice, because the parameter has been moved from by now. The format is
        // set here and not in prepare, so audioFormat answers before the first start.
        const auto &s = mDevice->settings;
        mFormat = floatInterleavedDescription(s.sampleRate, s.channels);
        mDescription = makeAudioFormatDescription(mFormat, nullptr);
        // A buffer is about 10 ms: 480 frames at 48000 Hz, 441 at 44100, and 110 at 11025, where
        // the quarter frame is rounded away. At least one frame keeps the division in firstIndex
        // valid.
        mFrames = std::max<int64_t>(1, std::llround(s.sampleRate / 100.0));
        mRate = int32_t(std::lround(s.sampleRate));
    }
    ~VirtualAudioSource() override { stop(); }
    CaptureMediaType mediaType() const override { return CaptureMediaType::Audio; }
    std::optional<AudioStreamBasicDescription> audioFormat() const override { return mFormat; }

protected:
    bool prepare(CaptureSessionPreset, CaptureError *error) override {
        if (mDescription)
            return true;
        if (error)
            *error = {CaptureErrorCode::DeviceNotSupported,
                      "The device " + mDevice->settings.name + " gives no sound."};
        return false;
    }
    // Multiplied before it is divided, so the rounding stays below one nanosecond for any n
    // instead of growing with each buffer.
    int64_t dueNanoseconds(int64_t n) const override { return n * mFrames * 1000000000 / mRate; }
    int64_t firstIndex(int64_t since) const override {
        return since * mRate / 1000000000 / mFrames + 1;
    }
    SampleBufferRef make(int64_t n) override {
        const auto &s = mDevice->settings;
        const uint32_t channels = mFormat.mChannelsPerFrame;
        auto data = std::make_shared<std::vector<uint8_t>>(size_t(mFrames) * channels * 4);
        auto *samples = reinterpret_cast<float *>(data->data());
        // Samples are numbered from the origin, not from the start of the stream, so the tone runs
        // on without a jump from one buffer to the next.
        const int64_t first = n * mFrames;
        const int64_t interval =
            int64_t(std::llround(std::chrono::duration<double>(s.syncInterval).count() * mRate));
        const int64_t click = std::max<int64_t>(1, std::llround(kClickSeconds * mRate));
        for (int64_t i = 0; i < mFrames; ++i) {
            const int64_t index = first + i;
            float value =
                float(s.toneAmplitude * std::sin(2.0 * std::numbers::pi * s.toneFrequency *
                                                 double(index) / s.sampleRate));
            // The click replaces the tone with full-scale samples of alternating sign. At 48000 Hz
            // and an interval of 1 s it fills samples 0 to 47 of each 48000; sample 48000 is the
            // first of buffer 100, so that buffer opens with a click.
            if (interval > 0 && index % interval < click)
                value = (index % 2) ? -1.0f : 1.0f;
            for (uint32_t c = 0; c < channels; ++c)
                samples[size_t(i) * channels + c] = value;
        }
        // The origin is rounded to a whole sample once and the sample number added to it, so the
        // stamps of successive buffers lie exactly mFrames ticks apart.
        const int64_t originTicks =
            int64_t(std::llround(double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            mDevice->origin.time_since_epoch())
                                            .count()) *
                                 1e-9 * mRate));
        return SampleBuffer::createForAudio(
            std::move(data), mDescription, mFrames,
            {{makeMediaTime(1, mRate), makeMediaTime(originTicks + first, mRate),
              kMediaTimeInvalid}});
    }

private:
    AudioStreamBasicDescription mFormat;
    AudioFormatDescriptionRef mDescription;
    int64_t mFrames = 480;
    int32_t mRate = 48000;
};

std::unique_ptr<CaptureSource> VirtualDevice::openSource(CaptureMediaType type,
                                                         CaptureError *error) {
    if (!isConnected() || settings.busy) {
        if (error)
            *error = {
                isConnected() ? CaptureErrorCode::DeviceInUse
                              : CaptureErrorCode::DeviceNotConnected,
                "The device " + settings.name +
                    (isConnected() ? " is in use by another program." : " is not connected.")};
        return nullptr;
    }
    std::unique_ptr<VirtualSource> source;
    // Muxed has no source of its own and gets nullptr; picture and sound are opened one by one.
    // shared_from_this needs the device to be held by a shared pointer, as addDevice does.
    if (type == CaptureMediaType::Video && settings.providesVideo)
        source = std::make_unique<VirtualVideoSource>(shared_from_this());
    else if (type == CaptureMediaType::Audio && settings.providesAudio)
        source = std::make_unique<VirtualAudioSource>(shared_from_this());
    if (!source)
        return nullptr;
    std::lock_guard<std::mutex> lock(sourcesLock);
    sources.push_back(source.get());
    return source;
}

} // namespace

VirtualCaptureBackend::VirtualCaptureBackend() = default;
VirtualCaptureBackend::~VirtualCaptureBackend() = default;

CaptureDeviceRef VirtualCaptureBackend::addDevice(const VirtualCaptureDeviceSettings &settings) {
    CaptureDeviceRef device;
    {
        std::lock_guard<std::mutex> lock(mLock);
        const std::string id = settings.uniqueID.empty()
                                   ? "virtual-" + std::to_string(mNextNumber++)
                                   : settings.uniqueID;
        device = CaptureDevice::remember(std::make_shared<VirtualDevice>(settings, id));
        mDevices.push_back(device);
    }
    // Posted after the lock is released, so an observer called from here can ask for the devices
    // without a deadlock.
    postDeviceNotice(CaptureDeviceWasConnectedNotification, device);
    return device;
}

void VirtualCaptureBackend::removeDevice(const CaptureDeviceRef &device) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = std::find(mDevices.begin(), mDevices.end(), device);
        // An unknown device, or one removed before, is ignored without a notice. Only references
        // that addDevice stored get past this point, which the cast to VirtualDevice below relies
        // on.
        if (it == mDevices.end())
            return;
        mDevices.erase(it);
    }
    // By the time the notice is posted the device is off the list, and isConnected is already
    // false.
    static_cast<VirtualDevice *>(device.get())->unplug();
    postDeviceNotice(CaptureDeviceWasDisconnectedNotification, device);
}

std::vector<CaptureDeviceRef> VirtualCaptureBackend::devicesWithMediaType(CaptureMediaType type) {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<CaptureDeviceRef> devices;
    for (const CaptureDeviceRef &device : mDevices) {
        if (device->hasMediaType(type))
            devices.push_back(device);
    }
    return devices;
}

} // namespace platform
