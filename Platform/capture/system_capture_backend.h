#pragma once

// The system's capture devices: the V4L2 video capture nodes udev lists
// (each read once when it appears) and the audio hardware's sound inputs.
// Nodes that come and go are told by the node directory's watch, sound
// inputs by the audio hardware's device-list notice; each appearance and
// disappearance is posted as one device notice on the main thread.
//
// Threads: devicesWithMediaType is any thread; the watches run on the node
// directory's thread and the audio hardware's notification thread. The
// constructor and destructor are control-thread calls; the destructor
// waits for both watches to end.

#include "Platform/audio/audio_hardware.h"
#include "Platform/capture/capture_device.h"
#include "Platform/capture/v4l2_kernel.h"

#include <mutex>

namespace platform {

class V4l2CaptureDevice;
class SoundInputCaptureDevice;

class SystemCaptureBackend final : public CaptureBackend {
public:
    // The kernel, udev and the audio hardware in use.
    SystemCaptureBackend();
    SystemCaptureBackend(V4l2Kernel &kernel, VideoNodeDirectory &nodes, AudioHardware &audio);
    ~SystemCaptureBackend() override;

    std::vector<CaptureDeviceRef> devicesWithMediaType(CaptureMediaType type) override;

private:
    void nodeChanged(bool added, const VideoNode &node); // the directory's thread
    static void soundInputsChanged(void *clientData);    // the audio notification thread
    void refreshSoundInputs(bool notify);

    V4l2Kernel &mKernel;
    VideoNodeDirectory &mNodes;
    AudioHardware &mAudio;

    std::mutex mLock; // guards the two lists
    std::vector<std::shared_ptr<V4l2CaptureDevice>> mVideo;
    std::vector<std::shared_ptr<SoundInputCaptureDevice>> mSound;
};

} // namespace platform
