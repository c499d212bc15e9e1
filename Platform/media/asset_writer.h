#pragma once

// Writes media samples into a new MPEG-4 file: H.264 video and AAC audio.
//
// Each input encodes on a thread of its own behind a bounded queue; an input
// is "ready for more media data" while its queue has room, and a real-time
// producer drops what it cannot append. The file is written as fragmented
// MPEG-4, a fragment about every second flushed to the disk, so that a
// recording cut short by a crash or a power loss plays up to its last
// fragment; a clean finishWriting turns it into a plain MPEG-4 file by
// adding a full index (no media data is moved).
//
// Status: Unknown (inputs may be added) -> Writing (startWriting) ->
// Completed or Failed (finishWriting); Failed also as soon as an encoder or
// the file fails while writing, with the reason in error().

#include "Platform/media/format_description.h"
#include "Platform/media/media_time.h"
#include "Platform/media/pixel_buffer.h"
#include "Platform/media/sample_buffer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class AssetWriterStatus { Unknown, Writing, Completed, Failed, Cancelled };

// MPEG4: an MPEG-4 movie (.mp4); AppleM4A: the same file layout with the
// audio-file brand (.m4a), for an audio input alone.
enum class AssetFileType { MPEG4, AppleM4A };

struct PixelAspectRatio {
    int32_t horizontalSpacing = 1;
    int32_t verticalSpacing = 1;
};

struct VideoSettings {
    int32_t width = 0; // even, above 0
    int32_t height = 0;
    int64_t averageBitRate = 0;                  // bit/s, above 0
    std::optional<PixelAspectRatio> pixelAspect; // written to the stream when both are above 0
};

struct AudioSettings {
    AudioFormatID formatID = kAudioFormatMPEG4AAC;   // the only one
    int64_t bitRate = 0;                             // bit/s, above 0
    double sampleRate = 0.0;                         // an AAC rate, 7,350 to 96,000 Hz
    uint32_t numberOfChannels = 0;                   // 1 to 8
    std::optional<AudioChannelLayout> channelLayout; // mono and stereo tags are honoured
};

class AssetWriter;
class MuxerSession;

class AssetWriterInput {
public:
    // Queue lengths: about half a second of pictures, and of 400-frame audio
    // blocks at 48 kHz, so a short stall of the disk or the encoder is
    // absorbed.
    static constexpr size_t kVideoQueueLength = 15;
    static constexpr size_t kAudioQueueLength = 64;

    // Opens the encoder for the settings. Any thread. nullptr, with the
    // reason in *error when given, for settings the encoder refuses.
    static std::shared_ptr<AssetWriterInput> createVideo(const VideoSettings &settings,
                                                         std::string *error = nullptr);
    static std::shared_ptr<AssetWriterInput> createAudio(const AudioSettings &settings,
                                                         std::string *error = nullptr);
    ~AssetWriterInput();
    AssetWriterInput(const AssetWriterInput &) = delete;
    AssetWriterInput &operator=(const AssetWriterInput &) = delete;

    MediaType mediaType() const;

    // Real-time producers drop what the input is not ready for; the queue is
    // bounded either way. Set before startWriting.
    void setExpectsMediaDataInRealTime(bool realTime);
    bool expectsMediaDataInRealTime() const;

    // True while the writer is writing, the input is not finished and its
    // queue has room. Any thread; the answer may change at once.
    bool isReadyForMoreMediaData() const;
    // Samples appended and not yet taken by the encoder. Any thread.
    size_t queueLength() const;

    // Queues a sample buffer of the input's media type for encoding. Any
    // thread; never blocks. False, and the buffer is not written, when the
    // input is not ready, the buffer's format cannot be converted, or (video)
    // its time is not after the previous picture's and the session start.
    // Audio that starts after the end of the audio so far is preceded by
    // silence, audio that overlaps it is trimmed. The buffer is held until it
    // has been encoded.
    bool appendSampleBuffer(SampleBufferRef buffer);

    // No more samples will come: the encoder drains its queue and flushes.
    // Any thread; later appends fail.
    void markAsFinished();

    class Encoder; // the FFmpeg side, in the writer's sources
    struct State;  // the queue and the encoder thread, in the writer's sources

private:
    friend class AssetWriter;
    friend class PixelBufferAdaptor;
    explicit AssetWriterInput(std::unique_ptr<State> state);
    // Video: queues one picture at a time (the adaptor's path).
    bool appendPicture(PixelBufferRef picture, MediaTime presentationTime, MediaTime duration);

    std::unique_ptr<State> mState;
};

class AssetWriter {
public:
    // A writer for a new file at path. Main thread. nullptr, with the reason
    // in *error when given, when the path is empty, the file exists already
    // (a writer never replaces a file) or its folder does not exist.
    static std::shared_ptr<AssetWriter> create(const std::string &path, AssetFileType type,
                                               std::string *error = nullptr);
    ~AssetWriter(); // an unfinished file is closed as it stands (fragmented)
    AssetWriter(const AssetWriter &) = delete;
    AssetWriter &operator=(const AssetWriter &) = delete;

    // Before startWriting; at most one input of each media type.
    bool canAddInput(const std::shared_ptr<AssetWriterInput> &input) const;
    void addInput(std::shared_ptr<AssetWriterInput> input);

    // Creates the file (refusing an existing one) and starts the inputs'
    // encoder threads. False, with the status Failed and the reason in
    // error(), when the file cannot be created or the inputs not started.
    bool startWriting();
    // Samples earlier than time are dropped; time becomes 0 in the file.
    // Call once, after startWriting and before appending.
    void startSessionAtSourceTime(MediaTime time);
    // The file ends at time: samples from then on that the encoders have
    // not taken yet are dropped, audio is cut there, and the last picture
    // lasts until then (shortened or lengthened; the video encoder holds the
    // newest picture back until the next, so the last one always obeys).
    // Call once, after the last append and before finishWriting; without it
    // the file ends with its last samples.
    void endSessionAtSourceTime(MediaTime time);

    // Marks every input finished, waits for the encoders to drain, completes
    // the file and makes it a plain MPEG-4 file. Synchronous; main thread.
    // The status is then Completed or Failed (reason in error()).
    void finishWriting();

    AssetWriterStatus status() const; // any thread
    std::string error() const;        // any thread; "" unless Failed
    const std::string &path() const { return mPath; }

    // The time finishWriting spent turning the fragmented file into a plain
    // one, in seconds (0 before).
    double finalisingSeconds() const;

private:
    AssetWriter(std::string path, AssetFileType type);

    std::string mPath;
    std::shared_ptr<MuxerSession> mSession;
    std::vector<std::shared_ptr<AssetWriterInput>> mInputs; // in the order added: the streams
    MediaTime mSessionStart = kMediaTimeInvalid;
    MediaTime mSessionEnd = kMediaTimeInvalid;
};

// The picture path of a video input: a pool of buffers in the source format
// and an append of one picture at a time.
class PixelBufferAdaptor {
public:
    struct SourceAttributes {
        int32_t width = 0;
        int32_t height = 0;
        OSType pixelFormat = kCVPixelFormatType_422YpCbCr8;
    };

    // nullptr unless input is a video input.
    static std::shared_ptr<PixelBufferAdaptor> create(std::shared_ptr<AssetWriterInput> input,
                                                      const SourceAttributes &attributes);

    // The pool, available once the writer writes (nullptr before). Its
    // ceiling is the input's queue plus the few buffers a producer fills.
    std::shared_ptr<PixelBufferPool> pixelBufferPool() const;

    // Queues the picture at the time (see appendSampleBuffer). Any thread.
    bool appendPixelBuffer(PixelBufferRef buffer, MediaTime presentationTime);

private:
    PixelBufferAdaptor() = default;
    std::shared_ptr<AssetWriterInput> mInput;
    SourceAttributes mAttributes;
    mutable std::shared_ptr<PixelBufferPool> mPool;
    mutable std::mutex mPoolLock;
};

// Tests: while held, no encoder takes anything from its input's queue, so
// an input stops being ready once its queue is full, as behind a slow
// encoder. Release it before finishWriting, which waits for the queues.
void holdEncodersForTesting(bool hold);

} // namespace platform
