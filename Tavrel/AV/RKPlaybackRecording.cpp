// The recording operations of RKPlaybackController and the recording steps
// of its video thread and its audio handler.

#include "Tavrel/AV/RKPlaybackController.h"

#include "Platform/app/system_log.h"
#include "Tavrel/AV/DeviceAudioDescription.h"
#include "Tavrel/AV/PixelAspect.h"
#include "Tavrel/Device/TQ500/alog.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>

using namespace platform;

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr size_t kRingRowBytes = size_t(kWidth) * 2; // ring rows have no padding
constexpr int64_t kVideoBitRate = 4194304;           // 0x400000
constexpr int64_t kAudioBitRate = 131072;            // 0x20000

// The time of video slot `slot`: slot x 1001/30000 s.
MediaTime slotTime(int64_t slot) {
    return makeMediaTime(slot * RKPlaybackController::kFrameTicks,
                         RKPlaybackController::kFrameTimescale);
}

// Capture times in fifths of an audio frame, so that a frame period
// (1601.6 audio frames) is a whole number.
constexpr int64_t kPeriodInFifths = 8008;

int64_t floorDivide(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The slot nearest to `fifths` less the recording's phase.
int64_t nearestSlot(int64_t fifths, int64_t phase) {
    return floorDivide(fifths - phase + kPeriodInFifths / 2, kPeriodInFifths);
}

double frameSeconds(uint64_t frames) {
    return double(frames) * RKPlaybackController::kFrameTicks /
           RKPlaybackController::kFrameTimescale;
}

double sampleSeconds(uint64_t samples) {
    return double(samples) / RKPlaybackController::kAudioRate;
}

// Copies one ring frame into a pool buffer row by row, each row at the
// buffer's own stride.
void copyFrame(const unsigned char *frame, unsigned long frameSize, PixelBuffer &buffer) {
    uint8_t *base = buffer.baseAddress();
    if (!base)
        return;
    const size_t rows = std::min<size_t>(buffer.height(), frameSize / kRingRowBytes);
    const size_t rowBytes = std::min({buffer.bytesPerRow(), buffer.width() * 2, kRingRowBytes});
    for (size_t row = 0; row < rows; ++row)
        memcpy(base + row * buffer.bytesPerRow(), frame + row * kRingRowBytes, rowBytes);
}

} // namespace

void RKPlaybackController::setVideoAspectratioH(int h, int v) {
    videoAspectRatioH = float(h);
    videoAspectRatioV = float(v);
}

int RKPlaybackController::startRecordingToPath(const std::string &path) {
    assert(_device && "_device");
    {
        std::lock_guard<std::mutex> lock(_recordLock);
        if (_writer)
            return -37;
    }
    VideoFormatDescriptionRef videoDesc =
        makeVideoFormatDescription(kCVPixelFormatType_422YpCbCr8, kWidth, kHeight);
    if (!videoDesc)
        return -99;
    // Checked before the file is opened, so that no failure leaves one open.
    AudioFormatDescriptionRef audioDesc =
        makeAudioFormatDescription(DeviceAudioDescription, &DeviceChannelLayout);
    if (!audioDesc)
        return -99;
    std::shared_ptr<AssetWriter> writer = AssetWriter::create(path, AssetFileType::MPEG4);
    if (!writer)
        return -98;

    VideoSettings videoSettings;
    videoSettings.width = kWidth;
    videoSettings.height = kHeight;
    videoSettings.averageBitRate = kVideoBitRate;
    videoSettings.pixelAspect = PixelAspectRatio{
        truncatedPixelSpacing(videoAspectRatioH / videoAspectRatioV * 0.75f * 100.0f), 100};
    std::shared_ptr<AssetWriterInput> videoInput = AssetWriterInput::createVideo(videoSettings);
    if (!videoInput)
        return -12;
    AudioSettings audioSettings;
    audioSettings.formatID = kAudioFormatMPEG4AAC;
    audioSettings.bitRate = kAudioBitRate;
    audioSettings.sampleRate = kAudioRate;
    audioSettings.numberOfChannels = 2;
    audioSettings.channelLayout = DeviceChannelLayout;
    std::shared_ptr<AssetWriterInput> audioInput = AssetWriterInput::createAudio(audioSettings);
    if (!audioInput)
        return -12;
    std::shared_ptr<PixelBufferAdaptor> adapter =
        PixelBufferAdaptor::create(videoInput, {kWidth, kHeight, kCVPixelFormatType_422YpCbCr8});
    videoInput->setExpectsMediaDataInRealTime(true);
    audioInput->setExpectsMediaDataInRealTime(true);
    writer->addInput(videoInput);
    writer->addInput(audioInput);
    if (!writer->startWriting())
        return -97;
    writer->startSessionAtSourceTime(kMediaTimeZero);

    const double start = xtime();
    {
        std::lock_guard<std::mutex> lock(_recordLock);
        _videoDesc = std::move(videoDesc);
        _audioDesc = std::move(audioDesc);
        _writer = std::move(writer);
        _videoWriter = std::move(videoInput);
        _audioWriter = std::move(audioInput);
        _adapter = std::move(adapter);
        _audioNow = makeMediaTime(0, kAudioRate);
        _audioEnd = _audioNow;
        _vdev = _adev = _vrec = _arec = _vshown = 0;
        _placedByCapture = false;
        _recstart = start;
    }
    systemLog("started recording");
    alogf("started recording");
    return 0;
}

AssetWriterStatus RKPlaybackController::stopRecording() {
    std::shared_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> videoInput;
    std::shared_ptr<AssetWriterInput> audioInput;
    uint64_t vdev, vrec, adev, arec;
    double recstart;
    std::optional<MediaTime> end;
    {
        std::lock_guard<std::mutex> lock(_recordLock);
        if (!_writer)
            return AssetWriterStatus::Unknown;
        // Pictures placed by their capture time may reach a little past the
        // sound: the file ends with it.
        if (_placedByCapture && _arec > 0)
            end = _audioEnd;
        writer = std::move(_writer);
        videoInput = std::move(_videoWriter);
        audioInput = std::move(_audioWriter);
        _adapter.reset();
        _videoDesc.reset();
        _audioDesc.reset();
        vdev = _vdev;
        vrec = _vrec;
        adev = _adev;
        arec = _arec;
        recstart = _recstart;
        _vdev = _vrec = _adev = _arec = 0;
        _recstart = 0.0;
    }
    alogf("Finished recording! Clock time: %f seconds", xtime() - recstart);
    alogf("Video frames: %llu (%fs) recorded; %llu (%fs) dropped", (unsigned long long)vdev,
          frameSeconds(vdev), (unsigned long long)(vdev - vrec), frameSeconds(vdev - vrec));
    alogf("Audio samples: %llu (%fs) recorded; %llu (%fs) dropped", (unsigned long long)adev,
          sampleSeconds(adev), (unsigned long long)(adev - arec), sampleSeconds(adev - arec));

    if (end)
        writer->endSessionAtSourceTime(*end);
    videoInput->markAsFinished();
    audioInput->markAsFinished();
    writer->finishWriting();
    const AssetWriterStatus status = writer->status();
    std::string error;
    if (status != AssetWriterStatus::Completed) {
        error = writer->error();
        alogf("the recording %s failed: %s", writer->path().c_str(), error.c_str());
    }
    std::lock_guard<std::mutex> lock(_recordLock);
    mLastRecordingStatus = status;
    mLastRecordingError = error;
    return status;
}

bool RKPlaybackController::isRecording() const {
    std::lock_guard<std::mutex> lock(_recordLock);
    return _writer != nullptr;
}

AssetWriterStatus RKPlaybackController::lastRecordingStatus() const {
    std::lock_guard<std::mutex> lock(_recordLock);
    return mLastRecordingStatus;
}

std::string RKPlaybackController::lastRecordingError() const {
    std::lock_guard<std::mutex> lock(_recordLock);
    return mLastRecordingError;
}

bool RKPlaybackController::isReadyForMoreMediaData() const {
    std::lock_guard<std::mutex> lock(_recordLock);
    return _writer && _videoWriter->isReadyForMoreMediaData() &&
           _audioWriter->isReadyForMoreMediaData();
}

size_t RKPlaybackController::queuedMediaData() const {
    std::lock_guard<std::mutex> lock(_recordLock);
    return _writer ? _videoWriter->queueLength() + _audioWriter->queueLength() : 0;
}

void RKPlaybackController::placeFrame(bool captured, uint64_t position) {
    ++_vshown;
    int64_t slot = int64_t(_vshown);
    if (captured) {
        // _adev counts the sound from the recording's start, _audioReceived
        // from the session's: their difference is where the recording began.
        const uint64_t recordingStart = _audioReceived - _adev;
        const int64_t fifths = (int64_t(position) - int64_t(recordingStart)) * 5;
        // The pictures' instants keep their distance from the slot grid
        // (the device's frames are as regular as its sound); that distance,
        // taken from the first picture, is set aside, so each picture sits
        // in the middle of its slot's range and the jitter of where the two
        // readers noted its instant never rounds two pictures into one
        // slot. Every picture still lands within half a frame of its sound.
        if (!_placedByCapture) {
            _placedByCapture = true;
            _slotPhase = fifths - nearestSlot(fifths, 0) * kPeriodInFifths;
        }
        slot = nearestSlot(fifths, _slotPhase);
    }
    if (_vshown == 1) {
        // A picture placed by its capture time may take slot 0; by the
        // count of frames shown, the first comes one frame after the sound.
        _videoSlot = captured ? 0 : 1;
        _lastSlot = _videoSlot - 1;
    }
    // A picture of a slot already reached (the same picture shown again, or
    // one that began before the recording) is not written.
    if (slot > _lastSlot) {
        _vdev += uint64_t(slot - _lastSlot);
        _lastSlot = slot;
    }
}

int RKPlaybackController::recordFrame(unsigned long index) {
    if (_videoSlot > _lastSlot)
        return 0; // this picture's slot has its picture already
    unsigned char *bufs = nullptr;
    unsigned long size = 0;
    unsigned long count = 0;
    const int result = _device->getBufs(&bufs, &size, &count);
    assert(result == 0 && "result == 0");
    (void)result;

    PixelBufferRef buffer;
    const std::shared_ptr<PixelBufferPool> pool = _adapter->pixelBufferPool();
    CVReturn status = pool ? pool->createPixelBuffer(&buffer) : kCVReturnError;
    if (status != kCVReturnSuccess)
        return status;
    CVReturn locked = buffer->lockBaseAddress(0);
    assert(locked == kCVReturnSuccess && "CVPixelBufferLockBaseAddress");
    copyFrame(bufs + size * index, size, *buffer);
    locked = buffer->unlockBaseAddress(0);
    assert(locked == kCVReturnSuccess && "CVPixelBufferUnlockBaseAddress");
    (void)locked;

    // Slots owed since the writer last took a picture are made up with this
    // one, so the file's timeline has no holes; beyond what the writer's
    // queue holds the older ones are dropped rather than flooding it.
    constexpr int64_t kMostMadeUp = int64_t(AssetWriterInput::kVideoQueueLength);
    if (_lastSlot + 1 - _videoSlot > kMostMadeUp)
        _videoSlot = _lastSlot + 1 - kMostMadeUp;
    while (_videoSlot <= _lastSlot) {
        if (!_videoWriter->isReadyForMoreMediaData() ||
            !_adapter->appendPixelBuffer(buffer, slotTime(_videoSlot))) {
            status = kCVReturnError;
            break;
        }
        ++_videoSlot;
        ++_vrec;
    }
    return status;
}

void RKPlaybackController::recordAudio(std::shared_ptr<const std::vector<uint8_t>> samples,
                                       unsigned long nsamp) {
    const MediaTime at = _audioNow;
    // Refused audio keeps its place in time: the writer fills it with
    // silence, so later sound is not pulled ahead of its picture.
    _audioNow += makeMediaTime(int64_t(nsamp), kAudioRate);
    if (!_audioWriter->isReadyForMoreMediaData())
        return;
    const SampleTimingInfo timing{makeMediaTime(1, kAudioRate), at, kMediaTimeInvalid};
    SampleBufferRef sample =
        SampleBuffer::createForAudio(std::move(samples), _audioDesc, int64_t(nsamp), {timing});
    if (sample && _audioWriter->appendSampleBuffer(std::move(sample))) {
        _arec += nsamp;
        _audioEnd = _audioNow;
    }
}
