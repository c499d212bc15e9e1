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
    return truncatedPixelSpacing(float(height) / float(width) * h / v * 100.0f);
}

AudioChannelLayout channelLayoutFor(uint32_t channels) {
    AudioChannelLayout layout;
    if (channels == 2) {
        layout.mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
        layout.mChannelBitmap = 3;
    } else {
        layout.mChannelLayoutTag = kAudioChannelLayoutTag_Mono;
        layout.mChannelBitmap = 1;
    }
    return layout;
}

} // namespace

MP4Writer::~MP4Writer() {
    stopRecording();
}

void MP4Writer::setVideoFormatDescriptionRef(VideoFormatDescriptionRef description) {
    std::lock_guard<std::mutex> guard(mRecordingLock);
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
    VideoSettings videoSettings;
    AudioSettings audioSettings;
    {
        std::lock_guard<std::mutex> guard(mRecordingLock);
        if (_writer)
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

    auto writer = AssetWriter::create(path, AssetFileType::MPEG4);
    if (!writer)
        return -98;
    auto videoInput = AssetWriterInput::createVideo(videoSettings);
    if (!videoInput)
        return -12;
    auto audioInput = AssetWriterInput::createAudio(audioSettings);
    if (!audioInput)
        return -12;
    auto adapter = PixelBufferAdaptor::create(
        videoInput, {videoSettings.width, videoSettings.height, kCVPixelFormatType_422YpCbCr8});
    videoInput->setExpectsMediaDataInRealTime(true);
    audioInput->setExpectsMediaDataInRealTime(true);
    writer->addInput(videoInput);
    writer->addInput(audioInput);
    if (!writer->startWriting())
        return -97;
    writer->startSessionAtSourceTime(kMediaTimeZero);

    std::lock_guard<std::mutex> guard(mRecordingLock);
    _writer = std::move(writer);
    _videoWriter = std::move(videoInput);
    _audioWriter = std::move(audioInput);
    _adapter = std::move(adapter);
    bStartVideo = false;
    bStartAudio = false;
    mPicturesWritten = mPicturesLost = 0;
    return 0;
}

AssetWriterStatus MP4Writer::stopRecording() {
    std::shared_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> videoInput;
    std::shared_ptr<AssetWriterInput> audioInput;
    uint64_t written, lost;
    {
        std::lock_guard<std::mutex> guard(mRecordingLock);
        if (!_writer)
            return AssetWriterStatus::Unknown;
        written = mPicturesWritten;
        lost = mPicturesLost;
        bStartVideo = false;
        bStartAudio = false;
        writer = std::move(_writer);
        videoInput = std::move(_videoWriter);
        audioInput = std::move(_audioWriter);
        _adapter.reset();
        // The next buffers teach the formats again.
        videoDesc.reset();
        audioDesc.reset();
    }
    alogf("Video frames: %llu recorded, %llu lost", (unsigned long long)written,
          (unsigned long long)lost);
    videoInput->markAsFinished();
    audioInput->markAsFinished();
    writer->finishWriting();
    const AssetWriterStatus status = writer->status();
    std::string error;
    if (status != AssetWriterStatus::Completed) {
        error = writer->error();
        alogf("MP4Writer: the recording %s failed: %s", writer->path().c_str(), error.c_str());
        systemLog("finished writing with an error: %s", error.c_str());
    } else {
        systemLog("finished writing");
    }
    std::lock_guard<std::mutex> guard(mRecordingLock);
    mLastStopError = error;
    return status;
}

std::string MP4Writer::lastStopError() const {
    std::lock_guard<std::mutex> guard(mRecordingLock);
    return mLastStopError;
}

bool MP4Writer::isRecording() const {
    std::lock_guard<std::mutex> guard(mRecordingLock);
    return _writer && _videoWriter->isReadyForMoreMediaData() &&
           _audioWriter->isReadyForMoreMediaData();
}

bool MP4Writer::isFileOpen() const {
    std::lock_guard<std::mutex> guard(mRecordingLock);
    return bool(_writer);
}

void MP4Writer::addVideoSample(SampleBufferRef sample) {
    if (!sample)
        return;
    std::lock_guard<std::mutex> guard(mRecordingLock);
    if (!_writer)
        return;
    if (!_videoWriter->isReadyForMoreMediaData()) {
        ++mPicturesLost;
        return;
    }
    MediaTime presentation = kMediaTimeInvalid;
    for (const SampleTimingInfo &entry : sample->sampleTimingInfo()) {
        if (!bStartVideo) {
            _videoStartTime = entry.presentationTimeStamp;
            bStartVideo = true;
        }
        presentation = entry.presentationTimeStamp - _videoStartTime;
    }
    if (sample->sampleTimingInfo().empty())
        return;
    if (_adapter->appendPixelBuffer(sample->imageBuffer(), presentation))
        ++mPicturesWritten;
    else
        ++mPicturesLost;
}

void MP4Writer::addAudioSample(SampleBufferRef sample) {
    if (!sample)
        return;
    std::lock_guard<std::mutex> guard(mRecordingLock);
    if (!_writer || !_audioWriter->isReadyForMoreMediaData())
        return;
    std::vector<SampleTimingInfo> timing = sample->sampleTimingInfo();
    for (SampleTimingInfo &entry : timing) {
        if (!bStartAudio) {
            _audioStartTime = entry.presentationTimeStamp;
            bStartAudio = true;
        }
        entry.presentationTimeStamp = entry.presentationTimeStamp - _audioStartTime;
        entry.decodeTimeStamp = entry.presentationTimeStamp;
    }
    if (!timing.empty())
        _audioWriter->appendSampleBuffer(sample->copyWithNewTiming(std::move(timing)));
}
