#include "Tavrel/AV/RecordingFile.h"

#include "Tavrel/Device/TQ500/alog.h"

using namespace platform;

namespace {

int refused(int result, const std::string &path, const std::string &reason) {
    alogf("the recording %s cannot be started: %s", path.c_str(), reason.c_str());
    return result;
}

} // namespace

int RecordingFile::open(const std::string &path, const VideoSettings &video,
                        const AudioSettings &audio, RecordingFile *file) {
    std::string reason;
    std::shared_ptr<AssetWriter> writer = AssetWriter::create(path, AssetFileType::MPEG4, &reason);
    if (!writer)
        return refused(-98, path, reason);
    std::shared_ptr<AssetWriterInput> videoInput = AssetWriterInput::createVideo(video, &reason);
    if (!videoInput)
        return refused(-12, path, reason);
    std::shared_ptr<AssetWriterInput> audioInput = AssetWriterInput::createAudio(audio, &reason);
    if (!audioInput)
        return refused(-12, path, reason);
    std::shared_ptr<PixelBufferAdaptor> adapter = PixelBufferAdaptor::create(
        videoInput, {video.width, video.height, kCVPixelFormatType_422YpCbCr8});
    videoInput->setExpectsMediaDataInRealTime(true);
    audioInput->setExpectsMediaDataInRealTime(true);
    writer->addInput(videoInput);
    writer->addInput(audioInput);
    if (!writer->startWriting())
        return refused(-97, path, writer->error());
    writer->startSessionAtSourceTime(kMediaTimeZero);
    *file = RecordingFile{std::move(writer), std::move(videoInput), std::move(audioInput),
                          std::move(adapter)};
    return 0;
}

bool RecordingFile::isReadyForMoreMediaData() const {
    return writer && videoWriter->isReadyForMoreMediaData() &&
           audioWriter->isReadyForMoreMediaData();
}

size_t RecordingFile::queuedMediaData() const {
    return writer ? videoWriter->queueLength() + audioWriter->queueLength() : 0;
}

AssetWriterStatus RecordingFile::finish(std::optional<MediaTime> end, std::string *error) {
    if (!writer)
        return AssetWriterStatus::Unknown;
    const RecordingFile file = std::move(*this); // leaves this one empty
    if (end)
        file.writer->endSessionAtSourceTime(*end);
    file.videoWriter->markAsFinished();
    file.audioWriter->markAsFinished();
    file.writer->finishWriting();
    const AssetWriterStatus status = file.writer->status();
    error->clear();
    if (status != AssetWriterStatus::Completed) {
        *error = file.writer->error();
        alogf("the recording %s failed: %s", file.writer->path().c_str(), error->c_str());
    }
    return status;
}
