/*
 * Records sample buffers as AAC in an M4A file through a platform writer and its single audio
 * input. A start builds both objects locally and publishes them under the lock; adds then append
 * to the input until a stop takes both away and finishes the file. The null state of _writer is
 * what tells a running recording from none.
 */
#include "Sondel/AudioFileWriter.h"

#include "Platform/app/system_log.h"

AudioFileWriter::~AudioFileWriter() {
    stopRecording();
}

void AudioFileWriter::setAudioRecordChannels(uint32_t channels, uint32_t samplerate,
                                             uint32_t bitrate) {
    std::lock_guard<std::mutex> lock(mLock);
    audioChannels = channels;
    audioSamplerate = samplerate;
    recordAudioBitrate = bitrate;
}

bool AudioFileWriter::startRecordingToPath(const std::string &path) {
    platform::AudioSettings settings;
    {
        // The settings are copied under the lock, so a later setAudioRecordChannels does not
        // affect this recording.
        std::lock_guard<std::mutex> lock(mLock);
        if (_writer)
            return false;
        settings.formatID = kAudioFormatMPEG4AAC;
        settings.bitRate = recordAudioBitrate;
        settings.sampleRate = audioSamplerate;
        settings.numberOfChannels = audioChannels;
        // Left and right for two channels, else mono; no channel descriptions.
        settings.channelLayout = audioChannels == 2
                                     ? AudioChannelLayout{kAudioChannelLayoutTag_Stereo, 3, 0, {}}
                                     : AudioChannelLayout{kAudioChannelLayoutTag_Mono, 1, 0, {}};
    }
    auto writer = platform::AssetWriter::create(path, platform::AssetFileType::AppleM4A);
    if (!writer)
        return false;
    auto input = platform::AssetWriterInput::createAudio(settings);
    if (!input)
        return false;
    input->setExpectsMediaDataInRealTime(true);
    if (!writer->canAddInput(input))
        return false;
    writer->addInput(input);
    if (!writer->startWriting())
        return false;
    writer->startSessionAtSourceTime(platform::kMediaTimeZero);

    // The members are set only after every step has succeeded, so an add on another thread finds
    // either no writer or one whose session has started.
    std::lock_guard<std::mutex> lock(mLock);
    _writer = std::move(writer);
    _audioWriter = std::move(input);
    bStartAudio = true;
    return true;
}

void AudioFileWriter::addAudioSample(platform::SampleBufferRef sample) {
    std::lock_guard<std::mutex> lock(mLock);
    if (_writer && _audioWriter && _audioWriter->isReadyForMoreMediaData())
        _audioWriter->appendSampleBuffer(std::move(sample));
}

bool AudioFileWriter::isRecording() const {
    std::lock_guard<std::mutex> lock(mLock);
    return _writer && _audioWriter && _audioWriter->isReadyForMoreMediaData();
}

void AudioFileWriter::stopRecording() {
    std::shared_ptr<platform::AssetWriter> writer;
    std::shared_ptr<platform::AssetWriterInput> input;
    {
        // From here on adds find no writer; the one in flight has appended.
        std::lock_guard<std::mutex> lock(mLock);
        // Moving out leaves both members null, so a second stop, such as the destructor's after an
        // explicit one, returns at the test below.
        writer = std::move(_writer);
        input = std::move(_audioWriter);
        bStartAudio = false;
    }
    if (!writer)
        return;
    // This runs without the lock because finishing waits for the encoder; an audio thread adding
    // meanwhile drops its buffer at once instead of blocking. The input is set whenever the writer
    // is, so it needs no test.
    input->markAsFinished();
    writer->finishWriting();
    if (writer->status() != platform::AssetWriterStatus::Completed)
        systemLog("M4A file %s not finished: %s", writer->path().c_str(), writer->error().c_str());
}
