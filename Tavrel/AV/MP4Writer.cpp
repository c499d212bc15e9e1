/*
 * Records captured pictures and sound into one file. The format setters fill the stream
 * parameters, startRecordingToPath copies them into settings and publishes an open RecordingFile,
 * the add operations append to it, and stopRecording takes it away and finishes it. Whether
 * _recording holds a file is the state that the other methods test under the lock. A stop also
 * drops both descriptions, so a new start is refused until each stream has delivered one again.
 */
#include "Tavrel/AV/MP4Writer.h"

#include "Platform/app/system_log.h"
#include "Tavrel/AV/PixelAspect.h"
#include "Tavrel/Device/TQ500/alog.h"

using namespace platform;

namespace {

constexpr uint32_t kVideoBitrate = 4000000;
constexpr uint32_t kAudioBitrate = 128000;

// The horizontal pixel spacing against a vertical one of 100.
int32_t pixelAspectSpacing(uint32_t width, uint32_t height, float h, float v) {
    // For 720 x 576 shown at 4:3 this is 576 / 720 * 4 / 3 * 100, about 106.7; for 640 x 480 at
    // 4:3 it is 100, square pixels.
    return truncatedPixelSpacing(float(height) / float(width) * h / v * 100.0f);
}

AudioChannelLayout channelLayoutFor(uint32_t channels) {
    AudioChannelLayout layout;
    if (channels == 2) {
        layout.mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
        // The bitmap has one bit per speaker, left 1 and right 2, so stereo is 1 + 2 = 3 and mono
        // is left alone.
        layout.mChannelBitmap = 3;
    } else {
        layout.mChannelLayoutTag = kAudioChannelLayoutTag_Mono;
        layout.mChannelBitmap = 1;
    }
    return layout;
}

} // namespace

MP4Writer::~MP4Writer() {
    // Returns at once when no file is open.
    stopRecording();
}

void MP4Writer::setVideoFormatDescriptionRef(VideoFormatDescriptionRef description) {
    std::lock_guard<std::mutex> guard(mRecordingLock);
    // Later descriptions must not get past this test, or they would overwrite a size and bitrate
    // set through setVideoRecordWidth in the meantime. A null description leaves videoDesc empty,
    // so the next one is still taken.
    if (videoDesc)
        return;
    videoDesc = std::move(description);
    if (videoDesc) {
        videoWidth = uint32_t(videoDesc->width);
        videoHeight = uint32_t(videoDesc->height);
        recordVideoBitrate = kVideoBitrate;
    }
}

void MP4Writer::setAudioFormatDescriptionRef(AudioFormatDescriptionRef description) {
    std::lock_guard<std::mutex> guard(mRecordingLock);
    if (audioDesc)
        return;
    audioDesc = std::move(description);
    if (audioDesc) {
        audioChannels = audioDesc->streamDescription.mChannelsPerFrame;
        audioSamplerate = uint32_t(audioDesc->streamDescription.mSampleRate);
        recordAudioBitrate = kAudioBitrate;
    }
}

void MP4Writer::setVideoRecordWidth(uint32_t width, uint32_t height, uint32_t bitrate) {
    std::lock_guard<std::mutex> guard(mRecordingLock);
    // These values last only if a description is already held: the next one that is kept, such as
    // the first after a stop, overwrites all three.
    videoWidth = width;
    videoHeight = height;
    recordVideoBitrate = bitrate;
}

void MP4Writer::setAudioRecordChannels(uint32_t channels, uint32_t samplerate, uint32_t bitrate) {
    std::lock_guard<std::mutex> guard(mRecordingLock);
    audioChannels = channels;
    audioSamplerate = samplerate;
    recordAudioBitrate = bitrate;
}

void MP4Writer::setVideoAspectratioH(int h, int v) {
    std::lock_guard<std::mutex> guard(mRecordingLock);
    videoAspectRatioH = float(h);
    videoAspectRatioV = float(v);
}

int MP4Writer::startRecordingToPath(const std::string &path) {
    // The settings are copied under the lock and the file is opened outside it, so that samples
    // arriving meanwhile are not held up by file work; they find no recording and are dropped.
    // Checking and publishing are two separate holds of the lock, which works because starts and
    // stops share one thread.
    VideoSettings videoSettings;
    AudioSettings audioSettings;
    {
        std::lock_guard<std::mutex> guard(mRecordingLock);
        if (_recording)
            return -37;
        if (!videoDesc || !audioDesc)
            return -99;
        videoSettings.width = int32_t(videoWidth);
        videoSettings.height = int32_t(videoHeight);
        videoSettings.averageBitRate = recordVideoBitrate;
        videoSettings.pixelAspect = PixelAspectRatio{
            pixelAspectSpacing(videoWidth, videoHeight, videoAspectRatioH, videoAspectRatioV), 100};
        audioSettings.formatID = kAudioFormatMPEG4AAC;
        audioSettings.bitRate = recordAudioBitrate;
        audioSettings.sampleRate = audioSamplerate;
        audioSettings.numberOfChannels = audioChannels;
        audioSettings.channelLayout = channelLayoutFor(audioChannels);
    }

    RecordingFile recording;
    if (const int refused = RecordingFile::open(path, videoSettings, audioSettings, &recording))
        return refused;

    std::lock_guard<std::mutex> guard(mRecordingLock);
    // The file and the reset start flags appear in one hold of the lock, so the first sample that
    // sees the new file also sets its stream's start time.
    _recording = std::move(recording);
    bStartVideo = false;
    bStartAudio = false;
    mPicturesWritten = mPicturesLost = 0;
    return 0;
}

AssetWriterStatus MP4Writer::stopRecording() {
    RecordingFile recording;
    uint64_t written, lost;
    {
        std::lock_guard<std::mutex> guard(mRecordingLock);
        if (!_recording)
            return AssetWriterStatus::Unknown;
        written = mPicturesWritten;
        lost = mPicturesLost;
        bStartVideo = false;
        bStartAudio = false;
        // From here the add operations find no recording and return, which lets finish run without
        // the lock. This relies on a moved-from RecordingFile testing false.
        recording = std::move(_recording);
        // The next buffers teach the formats again.
        videoDesc.reset();
        audioDesc.reset();
    }
    alogf("Video frames: %llu recorded, %llu lost", (unsigned long long)written,
          (unsigned long long)lost);
    std::string error;
    const AssetWriterStatus status = recording.finish(std::nullopt, &error);
    if (status != AssetWriterStatus::Completed)
        systemLog("finished writing with an error: %s", error.c_str());
    else
        systemLog("finished writing");
    std::lock_guard<std::mutex> guard(mRecordingLock);
    // Replaced by each stop that had a file; a stop that returns Unknown leaves the earlier text.
    mLastStopError = error;
    return status;
}

std::string MP4Writer::lastStopError() const {
    std::lock_guard<std::mutex> guard(mRecordingLock);
    return mLastStopError;
}

bool MP4Writer::isRecording() const {
    std::lock_guard<std::mutex> guard(mRecordingLock);
    return _recording.isReadyForMoreMediaData();
}

bool MP4Writer::isFileOpen() const {
    std::lock_guard<std::mutex> guard(mRecordingLock);
    return bool(_recording);
}

void MP4Writer::addVideoSample(SampleBufferRef sample) {
    if (!sample)
        return;
    std::lock_guard<std::mutex> guard(mRecordingLock);
    if (!_recording)
        return;
    // Checked before the timing is read, so a picture refused here does not set the start time;
    // the first one accepted does.
    if (!_recording.videoWriter->isReadyForMoreMediaData()) {
        ++mPicturesLost;
        return;
    }
    MediaTime presentation = kMediaTimeInvalid;
    // With several entries the last one gives the time, as a sample is appended as one picture. If
    // the first picture is stamped 10.00 s, one stamped 10.04 s is written at 0.04 s.
    for (const SampleTimingInfo &entry : sample->sampleTimingInfo()) {
        if (!bStartVideo) {
            _videoStartTime = entry.presentationTimeStamp;
            bStartVideo = true;
        }
        presentation = entry.presentationTimeStamp - _videoStartTime;
    }
    // Without timing there is no valid time to append at; such a sample counts neither as written
    // nor as lost.
    if (sample->sampleTimingInfo().empty())
        return;
    if (_recording.adapter->appendPixelBuffer(sample->imageBuffer(), presentation))
        ++mPicturesWritten;
    else
        ++mPicturesLost;
}

void MP4Writer::addAudioSample(SampleBufferRef sample) {
    if (!sample)
        return;
    std::lock_guard<std::mutex> guard(mRecordingLock);
    // Sound that arrives while the input is busy is dropped without being counted, unlike a
    // picture.
    if (!_recording || !_recording.audioWriter->isReadyForMoreMediaData())
        return;
    // Works on a copy of the timing, since the shifted times go into a new sample made by
    // copyWithNewTiming.
    std::vector<SampleTimingInfo> timing = sample->sampleTimingInfo();
    for (SampleTimingInfo &entry : timing) {
        if (!bStartAudio) {
            _audioStartTime = entry.presentationTimeStamp;
            bStartAudio = true;
        }
        entry.presentationTimeStamp = entry.presentationTimeStamp - _audioStartTime;
        // Decode time is set to the already shifted presentation time, so both count from the
        // stream's start.
        entry.decodeTimeStamp = entry.presentationTimeStamp;
    }
    if (!timing.empty())
        _recording.audioWriter->appendSampleBuffer(sample->copyWithNewTiming(std::move(timing)));
}
