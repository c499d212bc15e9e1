// The recording operations of RKPlaybackController and the recording steps
// of its video thread and its audio handler.

#include "Tavrel/AV/RKPlaybackController.h"

#include "Platform/app/system_log.h"
#include "Tavrel/AV/DeviceAudioDescription.h"
#include "Tavrel/AV/PixelAspect.h"
#include "Tavrel/AV/StatusNames.h"
#include "Tavrel/Device/TQ500/alog.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>

using namespace platform;

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int64_t kVideoBitRate = 4194304; // 0x400000
constexpr int64_t kAudioBitRate = 131072;  // 0x20000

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

double sampleSeconds(uint64_t samples) {
    return double(samples) / RKPlaybackController::kAudioRate;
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
        if (_recording)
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
    VideoSettings videoSettings;
    videoSettings.width = kWidth;
    videoSettings.height = kHeight;
    videoSettings.averageBitRate = kVideoBitRate;
    videoSettings.pixelAspect = PixelAspectRatio{
        truncatedPixelSpacing(videoAspectRatioH / videoAspectRatioV * 0.75f * 100.0f), 100};
    AudioSettings audioSettings;
    audioSettings.formatID = kAudioFormatMPEG4AAC;
    audioSettings.bitRate = kAudioBitRate;
    audioSettings.sampleRate = kAudioRate;
    audioSettings.numberOfChannels = 2;
    audioSettings.channelLayout = DeviceChannelLayout;
    RecordingFile recording;
    if (const int refused = RecordingFile::open(path, videoSettings, audioSettings, &recording))
        return refused;

    const double start = xtime();
    {
        std::lock_guard<std::mutex> lock(_recordLock);
        _videoDesc = std::move(videoDesc);
        _audioDesc = std::move(audioDesc);
        _recording = std::move(recording);
        _audioNow = makeMediaTime(0, kAudioRate);
        _audioEnd = 0;
        _adev = _arec = _vrec = _vrepeated = _vlost = 0;
        _recordingStart = _audioReceived;
        _slotPhaseSet = false;
        _lastSlot = _writtenSlot = -1;
        _lastPicture.reset();
        _recstart = start;
    }
    systemLog("started recording");
    alogf("started recording");
    return 0;
}

AssetWriterStatus RKPlaybackController::stopRecording() {
    RecordingFile recording;
    uint64_t vrec, vrepeated, vlost, adev, arec;
    double recstart;
    std::optional<MediaTime> end;
    {
        std::lock_guard<std::mutex> lock(_recordLock);
        if (!_recording)
            return AssetWriterStatus::Unknown;
        if (_writtenSlot >= 0) {
            // The file ends on a whole frame: the last picture lasts into
            // every slot that begins before the sound ends.
            const int64_t soundSlots =
                floorDivide(int64_t(_audioEnd) * 5 + kPeriodInFifths - 1, kPeriodInFifths);
            repeatLastPicture(soundSlots - 1, soundSlots);
            end = slotTime(std::max(_writtenSlot, soundSlots - 1) + 1);
        }
        recording = std::move(_recording);
        _videoDesc.reset();
        _audioDesc.reset();
        _lastPicture.reset();
        vrec = _vrec;
        vrepeated = _vrepeated;
        vlost = _vlost;
        adev = _adev;
        arec = _arec;
        recstart = _recstart;
        _vrec = _vrepeated = _vlost = _adev = _arec = 0;
        _recstart = 0.0;
    }
    alogf("Finished recording! Clock time: %f seconds", xtime() - recstart);
    alogf("Video frames: %llu recorded, %llu repeated, %llu lost", (unsigned long long)vrec,
          (unsigned long long)vrepeated, (unsigned long long)vlost);
    alogf("Audio samples: %llu (%fs) recorded; %llu (%fs) dropped", (unsigned long long)adev,
          sampleSeconds(adev), (unsigned long long)(adev - arec), sampleSeconds(adev - arec));

    std::string error;
    const AssetWriterStatus status = recording.finish(end, &error);
    std::lock_guard<std::mutex> lock(_recordLock);
    mLastRecordingStatus = status;
    mLastRecordingError = error;
    return status;
}

bool RKPlaybackController::isRecording() const {
    std::lock_guard<std::mutex> lock(_recordLock);
    return bool(_recording);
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
    return _recording.isReadyForMoreMediaData();
}

size_t RKPlaybackController::queuedMediaData() const {
    std::lock_guard<std::mutex> lock(_recordLock);
    return _recording.queuedMediaData();
}

void RKPlaybackController::pictureCompleted(const RKPicture &picture) {
    if (picture.capturePosition() == RKPicture::kUnknownPosition)
        return; // no place for it: the slots around it tell it is missing
    std::shared_ptr<PixelBufferAdaptor> adapter;
    {
        std::lock_guard<std::mutex> lock(_recordLock);
        if (!_recording)
            return;
        adapter = _recording.adapter;
    }
    // The copy is made outside the lock, so that the audio thread's appends
    // do not wait for it.
    PixelBufferRef buffer;
    const std::shared_ptr<PixelBufferPool> pool = adapter->pixelBufferPool();
    CVReturn status = pool ? pool->createPixelBuffer(&buffer) : kCVReturnError;
    // The copy writes a whole 640 x 480 picture: a buffer that cannot hold
    // it is refused (and logged below) in every build.
    if (status == kCVReturnSuccess &&
        (buffer->height() < size_t(kHeight) || buffer->bytesPerRow() < size_t(kWidth) * 2 ||
         buffer->lockBaseAddress(0) != kCVReturnSuccess))
        status = kCVReturnError;
    if (status == kCVReturnSuccess) {
        if (uint8_t *base = buffer->baseAddress())
            picture.copyTo(base, buffer->bytesPerRow());
        else
            status = kCVReturnError;
        buffer->unlockBaseAddress(0);
    }
    {
        std::lock_guard<std::mutex> lock(_recordLock);
        if (_recording.adapter != adapter)
            return; // the recording ended meanwhile
        const bool written =
            placePicture(picture.capturePosition(), status == kCVReturnSuccess ? buffer : nullptr);
        if (!written && status == kCVReturnSuccess)
            status = kCVReturnError;
    }
    if (status != kCVReturnSuccess)
        systemLog("pixel buffer error %s", AHLCVReturnToString(status).c_str());
}

bool RKPlaybackController::placePicture(uint64_t position, PixelBufferRef picture) {
    // _audioReceived counts the sound from the session's start, as the
    // device counts capture positions; the recording's own sound began at
    // _recordingStart.
    const int64_t fifths = (int64_t(position) - int64_t(_recordingStart)) * 5;
    // The pictures' instants keep their distance from the slot grid (the
    // device's frames are as regular as its sound); that distance, taken
    // from the first picture, is set aside, so each picture sits in the
    // middle of its slot's range. Every picture still lands within half a
    // frame of its sound.
    if (!_slotPhaseSet) {
        _slotPhaseSet = true;
        _slotPhase = fifths - nearestSlot(fifths, 0) * kPeriodInFifths;
    }
    int64_t slot = nearestSlot(fifths, _slotPhase);
    if (slot < 0)
        return true; // it began before the recording
    // Never two pictures in one slot, nor one before the picture before it:
    // a picture whose slot is taken goes into the next one if that is less
    // than a frame after its instant (a position told a little early);
    // otherwise the pictures come faster than the grid and it has no slot.
    if (slot <= _lastSlot) {
        if ((_lastSlot + 1) * kPeriodInFifths - (fifths - _slotPhase) >= kPeriodInFifths) {
            ++_vlost;
            return false;
        }
        slot = _lastSlot + 1;
    }
    if (_lastSlot >= 0)
        _vlost += uint64_t(slot - _lastSlot - 1); // slots the device gave no picture
    _lastSlot = slot;

    // Copies of the picture before go into the slots owed, as far as the
    // queue has room beside this picture.
    const int64_t room = int64_t(AssetWriterInput::kVideoQueueLength) -
                         int64_t(_recording.videoWriter->queueLength());
    repeatLastPicture(slot - 1, room - 1);
    if (picture && _recording.videoWriter->isReadyForMoreMediaData() &&
        _recording.adapter->appendPixelBuffer(picture, slotTime(slot))) {
        _writtenSlot = slot;
        _lastPicture = std::move(picture);
        ++_vrec;
        return true;
    }
    ++_vlost;
    return false;
}

void RKPlaybackController::repeatLastPicture(int64_t last, int64_t most) {
    if (!_lastPicture)
        return;
    for (int64_t slot = _writtenSlot + 1; slot <= last && most > 0; ++slot, --most) {
        if (!_recording.videoWriter->isReadyForMoreMediaData() ||
            !_recording.adapter->appendPixelBuffer(_lastPicture, slotTime(slot)))
            return;
        _writtenSlot = slot;
        if (slot <= _lastSlot)
            ++_vrepeated; // in place of a lost picture, not past the last one
    }
}

void RKPlaybackController::recordAudio(std::shared_ptr<const std::vector<uint8_t>> samples,
                                       unsigned long nsamp) {
    const MediaTime at = _audioNow;
    // Refused audio keeps its place in time: the writer fills it with
    // silence, so later sound is not pulled ahead of its picture.
    _audioNow += makeMediaTime(int64_t(nsamp), kAudioRate);
    if (!samples || !_recording.audioWriter->isReadyForMoreMediaData())
        return;
    const SampleTimingInfo timing{makeMediaTime(1, kAudioRate), at, kMediaTimeInvalid};
    SampleBufferRef sample =
        SampleBuffer::createForAudio(std::move(samples), _audioDesc, int64_t(nsamp), {timing});
    if (sample && _recording.audioWriter->appendSampleBuffer(std::move(sample))) {
        _arec += nsamp;
        _audioEnd = uint64_t(convertScale(_audioNow, kAudioRate).value);
    }
}
