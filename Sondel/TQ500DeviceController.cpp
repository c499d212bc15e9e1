/*
 * Runs one capture session at a time and turns its 16-bit blocks into float lists for the
 * recorder. start registers audio_hook with this object as context; blocks then pass through
 * audioUpdate to audioCallback. _device doubles as the sign that a session is started. It stays
 * set until stop, even when the session has ended by itself, so a new session needs a stop first.
 */
#include "Sondel/TQ500DeviceController.h"

#include "Platform/app/system_log.h"
#include "Tavrel/AV/DeviceAudioDescription.h"
#include "Tavrel/Device/TQ500/io_strerror.h"

#include <samplerate.h>

namespace {
constexpr size_t kInitialConvertBytes = 4096;
constexpr int kComposite = 0;
constexpr int kNoDevice = -19;
} // namespace

TQ500DeviceController::TQ500DeviceController() : convertBuf(kInitialConvertBytes / sizeof(float)) {}

TQ500DeviceController::~TQ500DeviceController() {
    stop();
}

const char *TQ500DeviceController::name() {
    return "ZAVRIK TQ500";
}

AudioStreamBasicDescription TQ500DeviceController::basicDescription() {
    return DeviceAudioDescription;
}

void TQ500DeviceController::setAudioHook(AudioBufferHook hook, void *main) {
    audioCallback.set(hook, main);
}

int TQ500DeviceController::start() {
    if (_device)
        return 0;
    _device = RKDeviceGetAttached();
    if (!_device)
        return kNoDevice;
    mEndReported = false;
    _device->setFormat(kComposite);
    {
        std::lock_guard<std::mutex> lock(_timelock);
        _atime = 1;
    }
    // The hook is in place before playback starts, so that the first block finds it.
    _device->setAudioHook(audio_hook, this);
    _device->startPlayback();
    return 0;
}

void TQ500DeviceController::stop() {
    if (!_device)
        return;
    _device->stopPlayback();
    _device->setAudioHook(nullptr, nullptr);
    _device.reset();
    std::lock_guard<std::mutex> lock(_timelock);
    _atime = 0;
}

bool TQ500DeviceController::sessionEnded(IOReturn *status) {
    // status must not be null: it is read again below for the log.
    if (!_device || !_device->sessionEnded(status))
        return false;
    if (!mEndReported) {
        mEndReported = true;
        systemLog("%s: the capture session ended: %s", name(), io_status_name(*status));
    }
    return true;
}

void TQ500DeviceController::audio_hook(void *ctx, void *, const short *samples,
                                       unsigned long frames, unsigned long channels) {
    static_cast<TQ500DeviceController *>(ctx)->audioUpdate(samples, frames, channels);
}

void TQ500DeviceController::audioUpdate(const short *samples, unsigned long nsamp,
                                        unsigned long nchan) {
    uint64_t total;
    {
        // The lock covers the count alone, so the recorder's hook does not run under it.
        std::lock_guard<std::mutex> lock(_timelock);
        _atime += nsamp;
        total = _atime;
    }
    const size_t count = size_t(nsamp) * nchan;
    // A block of 400 stereo frames needs 800 floats and fits the initial 1,024; a larger one
    // allocates here, on the audio thread.
    if (convertBuf.size() < count)
        convertBuf.resize(count, 0.0f);
    // Samples are scaled to the range -1 to 1: 16,384 becomes 0.5.
    src_short_to_float_array(samples, convertBuf.data(), static_cast<int>(count));

    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = static_cast<uint32_t>(nchan);
    list.mBuffers[0].mDataByteSize = static_cast<uint32_t>(count * sizeof(float));
    list.mBuffers[0].mData = convertBuf.data();
    audioCallback.call(&list, total);
}
