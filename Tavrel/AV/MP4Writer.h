#pragma once

// The MPEG-4 writer of the capture-framework path (LM52, TQ300). The
// recording page hands it every captured sample buffer; it learns the
// stream formats from the first buffers, opens a file on request and
// re-stamps each stream against its own first sample, so that both start
// at 0 in the file. Samples are kept only while a recording is open; a
// picture the writer is not ready for is lost (the picture before lasts
// until the next one), never replaced, and counted: the stop logs "Video
// frames: N recorded, K lost".
//
// Threads: the format setters and the add operations on the capture's
// delivery thread, everything else on the main thread. One recording lock
// keeps an append apart from the start's publishing and the stop's detach;
// the file is finished outside it.

#include "Platform/media/asset_writer.h"
#include "Tavrel/AV/RecordingFile.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class MP4WritereDelegate {
public:
    virtual ~MP4WritereDelegate() = default;
    virtual void addVideoSample(platform::SampleBufferRef sample) = 0;
    virtual void addAudioSample(platform::SampleBufferRef sample) = 0;
};

class MP4Writer : public MP4WritereDelegate {
public:
    MP4Writer() = default;
    ~MP4Writer() override; // finishes an open file
    MP4Writer(const MP4Writer &) = delete;
    MP4Writer &operator=(const MP4Writer &) = delete;

    // The first description after creation or after stopRecording is kept
    // (a null one counts as none); keeping it takes the picture size and
    // 4,000,000 bit/s (video), or the channels, the rate and 128,000 bit/s
    // (audio). Later ones are ignored until stopRecording.
    void setVideoFormatDescriptionRef(platform::VideoFormatDescriptionRef description);
    void setAudioFormatDescriptionRef(platform::AudioFormatDescriptionRef description);
    void setVideoRecordWidth(uint32_t width, uint32_t height, uint32_t bitrate);
    void setAudioRecordChannels(uint32_t channels, uint32_t samplerate, uint32_t bitrate);
    void setVideoAspectratioH(int h, int v);

    // 0; -37 a recording is open; -99 no video or no audio format seen yet;
    // -98 no writer for the path (the file exists, or its folder does not);
    // -12 an input cannot be made; -97 the file cannot be started. The
    // last three log why, with the path.
    int startRecordingToPath(const std::string &path);

    // Finishes the file. Completed or Failed (the reason in
    // lastStopError(), also logged); Unknown when no recording was open.
    platform::AssetWriterStatus stopRecording();
    std::string lastStopError() const;

    // A file is open and both inputs take data at this moment (false for a
    // moment while an input is busy).
    bool isRecording() const;
    // A file is open, whether or not the inputs are ready.
    bool isFileOpen() const;

    void addVideoSample(platform::SampleBufferRef sample) override;
    void addAudioSample(platform::SampleBufferRef sample) override;

private:
    mutable std::mutex mRecordingLock; // guards every field below

    platform::VideoFormatDescriptionRef videoDesc;
    platform::AudioFormatDescriptionRef audioDesc;
    RecordingFile _recording; // the writer, its two inputs and the adaptor
    platform::MediaTime _audioStartTime;
    platform::MediaTime _videoStartTime;
    uint32_t videoWidth = 0;
    uint32_t videoHeight = 0;
    uint32_t recordVideoBitrate = 0;
    float videoAspectRatioH = 0.0f;
    float videoAspectRatioV = 0.0f;
    uint32_t audioChannels = 0;
    uint32_t audioSamplerate = 0;
    uint32_t recordAudioBitrate = 0;
    bool bStartVideo = false;
    bool bStartAudio = false;
    uint64_t mPicturesWritten = 0; // of the open recording
    uint64_t mPicturesLost = 0;
    std::string mLastStopError;
};
