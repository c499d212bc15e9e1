#pragma once

// Writes AAC audio from sample buffers into a new M4A file: the channel
// count, sample rate and bit rate given beforehand (2, 48,000 Hz and
// 128,000 bit/s unless set), a session from time 0, each buffer at its own
// time stamps. The file is created exclusively: an existing one is never
// replaced.
//
// Threads: setAudioRecordChannels, startRecordingToPath and stopRecording
// on the main thread; addAudioSample and isRecording on any thread (an
// audio thread). One lock keeps an add and a stop apart, so no add reaches
// a writer that a stop is letting go of.

#include "Platform/media/asset_writer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class AudioFileWriter {
public:
    AudioFileWriter() = default;
    ~AudioFileWriter(); // stops a recording
    AudioFileWriter(const AudioFileWriter &) = delete;
    AudioFileWriter &operator=(const AudioFileWriter &) = delete;

    // For the next recording.
    void setAudioRecordChannels(uint32_t channels, uint32_t samplerate, uint32_t bitrate);

    // Starts a recording into a new file at path. False while one runs (it
    // goes on), or when the file, the encoder or the writing cannot be
    // started.
    bool startRecordingToPath(const std::string &path);
    // Appends the buffer when a recording runs and its input is ready for
    // more; otherwise drops it without notice.
    void addAudioSample(platform::SampleBufferRef sample);
    // A recording runs and its input is ready for more.
    bool isRecording() const;
    // Finishes the file (waiting for the encoder) and ends the recording;
    // nothing without one. A file that cannot be finished is logged.
    void stopRecording();

private:
    mutable std::mutex mLock; // guards everything below
    std::shared_ptr<platform::AssetWriter> _writer;
    std::shared_ptr<platform::AssetWriterInput> _audioWriter;
    uint32_t audioChannels = 2;
    uint32_t audioSamplerate = 48000;
    uint32_t recordAudioBitrate = 128000;
    bool bStartAudio = false;
};
