#pragma once

// A V4L2 video capture node as a capture device. What the node offers is
// read once, when the device is made: its card name, and the sizes of the
// picture formats the layer takes (YUYV, UYVY, NV12, preferred in that
// order). Streaming is memory-mapped, on a thread of the source's own.
//
// The device reaches the kernel only through the V4l2Kernel seam.

#include "Platform/audio/audio_hardware.h"
#include "Platform/capture/capture_device.h"
#include "Platform/capture/v4l2_kernel.h"

#include <atomic>
#include <map>

namespace platform {

class V4l2CaptureDevice final : public CaptureDevice,
                                public std::enable_shared_from_this<V4l2CaptureDevice> {
public:
    // Formats in the order of preference, with their frame sizes.
    struct PixelFormatSizes {
        uint32_t v4l2PixelFormat = 0; // V4L2_PIX_FMT_*
        std::vector<std::pair<int32_t, int32_t>> sizes;
    };

    // Opens the node and reads what it offers: nullptr for a node that is no
    // video capture node (a metadata node, an output), that offers none of
    // the three formats, or that cannot be opened. Control or watch thread.
    // The sound of the same USB device is looked up in the audio hardware
    // whenever it is asked for.
    static std::shared_ptr<V4l2CaptureDevice> probe(V4l2Kernel &kernel, const VideoNode &node,
                                                    AudioHardware &audio);

    std::string uniqueID() const override { return mNode.syspath; }
    std::string localizedName() const override { return mCard; }
    bool hasMediaType(CaptureMediaType type) const override;
    bool supportsSessionPreset(CaptureSessionPreset preset) const override;
    std::optional<CaptureVideoFormat>
    videoFormatForPreset(CaptureSessionPreset preset) const override;
    bool isConnected() const override { return mConnected.load(std::memory_order_acquire); }
    std::unique_ptr<CaptureSource> openSource(CaptureMediaType type, CaptureError *error) override;

    const VideoNode &node() const { return mNode; }
    const std::vector<PixelFormatSizes> &formats() const { return mFormats; }
    // The backend marks a device whose node went away.
    void setDisconnected() { mConnected.store(false, std::memory_order_release); }

private:
    V4l2CaptureDevice(V4l2Kernel &kernel, VideoNode node, AudioHardware &audio)
        : mKernel(kernel), mNode(std::move(node)), mAudio(audio) {}
    // The sound input below the same USB device, or kAudioObjectUnknown.
    AudioDeviceID soundInput() const;
    struct Choice {
        uint32_t v4l2PixelFormat = 0;
        int32_t width = 0;
        int32_t height = 0;
    };
    std::optional<Choice> choose(CaptureSessionPreset preset) const;

    V4l2Kernel &mKernel;
    const VideoNode mNode;
    AudioHardware &mAudio;
    std::string mCard;
    std::vector<PixelFormatSizes> mFormats;
    std::atomic<bool> mConnected{true};

    friend class V4l2VideoSource;
};

// The media layer's pixel format of a V4L2 one the layer takes (0 for
// others).
OSType pixelFormatForV4l2(uint32_t v4l2PixelFormat);

} // namespace platform
