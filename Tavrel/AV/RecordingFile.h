#pragma once

// The file of a recording on either of Tavrel's paths (RKPlaybackController
// for the TQ500, MP4Writer for the capture framework): a new MPEG-4 file
// with an H.264 video input, fed '2vuy' pictures of the video's size
// through a pixel buffer adaptor, and an AAC audio input, both fed in real
// time, the session started at 0.
//
// Threads: open and finish on the main thread; the readiness questions on
// any thread. The owner keeps appends apart from open's publishing and
// finish (each writer does it with its recording lock).

#include "Platform/media/asset_writer.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

struct RecordingFile {
    std::shared_ptr<platform::AssetWriter> writer;
    std::shared_ptr<platform::AssetWriterInput> videoWriter;
    std::shared_ptr<platform::AssetWriterInput> audioWriter;
    std::shared_ptr<platform::PixelBufferAdaptor> adapter;

    // Opens a new file at path (an existing file is never replaced) and
    // starts writing. 0 with the file in *file; -98 no writer for the path,
    // -12 an input cannot be made, -97 the file cannot be started: nothing
    // is open then, and one line in the program log says which recording
    // and why ("the recording PATH cannot be started: REASON", the system's
    // error among the reasons).
    static int open(const std::string &path, const platform::VideoSettings &video,
                    const platform::AudioSettings &audio, RecordingFile *file);

    // A file is open.
    explicit operator bool() const { return writer != nullptr; }
    // A file is open and both inputs take data at this moment.
    bool isReadyForMoreMediaData() const;
    // Samples the inputs hold that their encoders have not taken yet (0
    // when no file is open).
    size_t queuedMediaData() const;

    // Marks both inputs finished and finishes the file, ending it at `end`
    // when given; the fields are cleared. Completed, or Failed with the
    // reason in *error and one line in the program log ("the recording
    // PATH failed: REASON"); Unknown when no file was open.
    platform::AssetWriterStatus finish(std::optional<platform::MediaTime> end, std::string *error);
};
