/*
 * Keeps the current lists of cameras and sound inputs and turns hardware changes into connect and
 * disconnect notices. Construction hooks up both watches before taking stock, so a callback may
 * already run on another thread while the lists are being filled; mLock guards them for that
 * reason. Afterwards video nodes are updated one at a time, whereas sound inputs are recomputed as
 * a whole and compared with the previous list. Devices are shared objects that can outlive their
 * place in a list, so one that leaves is flagged as disconnected.
 */
#include "Platform/capture/system_capture_backend.h"

#include "Platform/capture/sound_input_capture_device.h"
#include "Platform/capture/v4l2_capture_device.h"

#include <algorithm>

namespace platform {

SystemCaptureBackend::SystemCaptureBackend()
    : SystemCaptureBackend(systemV4l2Kernel(), udevVideoNodeDirectory(), audioHardware()) {}

SystemCaptureBackend::SystemCaptureBackend(V4l2Kernel &kernel, VideoNodeDirectory &nodes,
                                           AudioHardware &audio)
    : mKernel(kernel), mNodes(nodes), mAudio(audio) {
    // Watch first, then list, so a node that comes meanwhile is not missed
    // (one seen twice is taken once).
    mNodes.watch([this](bool added, const VideoNode &node) { nodeChanged(added, node); });
    for (const VideoNode &node : mNodes.nodes()) {
        if (auto device = V4l2CaptureDevice::probe(mKernel, node, mAudio)) {
            // The watch is already running, so nodeChanged may have added this node meanwhile; the
            // check and the insertion share one lock. Probing stays outside it, since that opens
            // the node and queries the driver.
            std::lock_guard<std::mutex> lock(mLock);
            const bool known = std::any_of(mVideo.begin(), mVideo.end(), [&](const auto &d) {
                return d->node().syspath == node.syspath;
            });
            if (!known)
                mVideo.push_back(
                    std::static_pointer_cast<V4l2CaptureDevice>(CaptureDevice::remember(device)));
        }
    }
    mAudio.addDeviceListListener(&SystemCaptureBackend::soundInputsChanged, this);
    refreshSoundInputs(false);
}

SystemCaptureBackend::~SystemCaptureBackend() {
    // Both watches end before mLock is taken, because a callback still running needs that lock,
    // and waiting for it while holding the lock would hang.
    mAudio.removeDeviceListListener(&SystemCaptureBackend::soundInputsChanged, this);
    mNodes.stopWatching();
    // The devices outlive the backend (notices may name them): they count
    // as gone, so they touch neither the kernel nor the audio hardware.
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto &device : mVideo)
        device->setDisconnected();
    for (const auto &device : mSound)
        device->setDisconnected();
}

std::vector<CaptureDeviceRef> SystemCaptureBackend::devicesWithMediaType(CaptureMediaType type) {
    std::vector<CaptureDeviceRef> devices;
    std::lock_guard<std::mutex> lock(mLock);
    // Muxed keeps just the cameras that find a sound input of their own at this moment;
    // hasMediaType looks that up.
    if (type == CaptureMediaType::Video || type == CaptureMediaType::Muxed) {
        for (const auto &device : mVideo) {
            if (device->hasMediaType(type))
                devices.push_back(device);
        }
    } else {
        devices.assign(mSound.begin(), mSound.end());
    }
    return devices;
}

void SystemCaptureBackend::nodeChanged(bool added, const VideoNode &node) {
    std::shared_ptr<V4l2CaptureDevice> changed;
    if (added) {
        auto device = V4l2CaptureDevice::probe(mKernel, node, mAudio);
        if (!device)
            return; // not a video capture node (a metadata node, say)
        std::lock_guard<std::mutex> lock(mLock);
        if (std::any_of(mVideo.begin(), mVideo.end(),
                        [&](const auto &d) { return d->node().syspath == node.syspath; }))
            return;
        CaptureDevice::remember(device);
        mVideo.push_back(device);
        changed = device;
    } else {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = std::find_if(mVideo.begin(), mVideo.end(),
                               [&](const auto &d) { return d->node().syspath == node.syspath; });
        // A node that probe turned down was not listed, so its removal ends here without a notice.
        if (it == mVideo.end())
            return;
        // This reference keeps the device alive after the erase, for the notice below.
        changed = *it;
        changed->setDisconnected();
        mVideo.erase(it);
    }
    // Posted with mLock released, when the list and the connected flag already show the new state.
    postDeviceNotice(added ? CaptureDeviceWasConnectedNotification
                           : CaptureDeviceWasDisconnectedNotification,
                     changed);
}

void SystemCaptureBackend::soundInputsChanged(void *clientData) {
    static_cast<SystemCaptureBackend *>(clientData)->refreshSoundInputs(true);
}

// Rebuilds the sound list from the hardware and works out the difference. With inputs 4 and 7
// listed and 7 and 9 now present, 7 stays, 9 has come and 4 has gone.
void SystemCaptureBackend::refreshSoundInputs(bool notify) {
    std::vector<AudioDeviceID> ids;
    if (mAudio.getDevices(ids) != kAudioHardwareNoError)
        ids.clear(); // no server: no sound inputs
    std::vector<AudioDeviceID> inputs;
    for (AudioDeviceID id : ids) {
        std::vector<AudioStreamID> streams;
        if (mAudio.getStreams(id, AudioDirection::Input, streams) == kAudioHardwareNoError &&
            !streams.empty())
            inputs.push_back(id);
    }
    std::vector<std::shared_ptr<SoundInputCaptureDevice>> came, went;
    {
        std::lock_guard<std::mutex> lock(mLock);
        std::vector<std::shared_ptr<SoundInputCaptureDevice>> next;
        for (AudioDeviceID id : inputs) {
            auto it = std::find_if(mSound.begin(), mSound.end(),
                                   [id](const auto &d) { return d->audioDevice() == id; });
            if (it != mSound.end()) {
                // An input that stays keeps its object, so references held elsewhere still match
                // the list.
                next.push_back(*it);
                continue;
            }
            auto device = std::make_shared<SoundInputCaptureDevice>(mAudio, id);
            CaptureDevice::remember(device);
            next.push_back(device);
            came.push_back(device);
        }
        for (const auto &device : mSound) {
            if (std::find(next.begin(), next.end(), device) == next.end()) {
                device->setDisconnected();
                went.push_back(device);
            }
        }
        mSound = std::move(next);
    }
    if (!notify)
        return;
    for (const auto &device : went)
        postDeviceNotice(CaptureDeviceWasDisconnectedNotification, device);
    for (const auto &device : came)
        postDeviceNotice(CaptureDeviceWasConnectedNotification, device);
}

} // namespace platform
