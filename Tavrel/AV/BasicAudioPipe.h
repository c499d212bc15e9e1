#pragma once

// The body of a monitoring pipe: a bounded FIFO of interleaved stereo float
// frames (8 bytes each) pushed at the input rate, a linear rate converter,
// and a second buffer of converted frames pulled at the output rate. The
// two buffers are fixed arrays of kBufferBytes inside the object, so
// nothing is allocated after construction.
//
// Overflow drops the oldest whole frames so that the newest chunk always
// fits; a chunk of kBufferBytes or more (a sound server catching up after a
// stall) keeps only its own newest whole frames that fit, and the derived
// class is told once for that chunk. Underflow pads the output with zeros.
// Each pull converts at most once, everything that is queued, into at most
// kBufferBytes / 8 frames.
//
// Latency: the pipe keeps itself near a small fill, so that monitoring
// stays close behind the capture. The first pull trims a backlog that
// gathered before the output started (once: nothing has been heard yet);
// from then on nothing is dropped: the conversion ratio is nudged by up to
// FillFollower::kMostCorrection, as a loopback between two clocks does, so
// that the pipe's low-water mark stays near FillFollower::kLowWaterSeconds
// however the two devices' clocks drift.
//
// Every bound is checked in every build: a buffer without data is refused
// (the derived class is told once for the pipe), and a pipe whose converter
// could not be made fails each conversion as a refused ratio does.
//
// A program's pipe derives from this, takes its buffer lists apart and
// calls takeInput() and serveOutput() with _lock held. One producer thread
// and one consumer thread; the lock is held for each whole operation.

#include "Platform/audio/buffer_list.h"
#include "Platform/audio/stream_format.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

// libsamplerate's linear converter on two interleaved channels. The state
// carries over between calls, so consecutive conversions join seamlessly.
class LinearStereoConverter {
public:
    LinearStereoConverter();
    ~LinearStereoConverter();
    LinearStereoConverter(const LinearStereoConverter &) = delete;
    LinearStereoConverter &operator=(const LinearStereoConverter &) = delete;

    bool valid() const { return mState != nullptr; }
    // Converts up to inputFrames frames into at most outputFrames frames at
    // the ratio output rate / input rate, end of input not set. Returns null,
    // or the converter's message when it fails or was never made (then
    // nothing was used or generated).
    const char *process(const float *input, long inputFrames, float *output, long outputFrames,
                        double ratio, long &framesUsed, long &framesGenerated);

private:
    struct State;
    State *mState;
};

// The ratio correction of a monitoring pipe. Told after every output buffer
// how much sound the pipe still holds, it takes each half-second's mean
// fill and how far below that mean the fill dipped (the depth, held at its
// recent worst), and steers the mean, proportionally and integrally, toward
// the low-water mark plus that depth: the lowest fill then stays near the
// mark whatever the shape of the traffic. The aim starts at the first
// half-second's mean and comes down from there gently, so that the start,
// when the drift is not known yet, neither overshoots into silence nor
// lingers. A half-second in which no input was converted leaves everything
// as it was (a stalled capture is no clock to follow). Not thread-safe: the
// pipe's lock guards it.
class FillFollower {
public:
    static constexpr double kLowWaterSeconds = 0.008;
    static constexpr double kMostCorrection = 0.025; // of the nominal ratio
    static constexpr double kBlockSeconds = 0.5;
    // Room left above the mark when the first pull trims a backlog.
    static constexpr double kStartCushionSeconds = 0.008;

    // After an output buffer of playedSeconds was served: the seconds of
    // sound left in the pipe, and whether a conversion made sound for it.
    void outputServed(double fillSeconds, double playedSeconds, bool converted);
    // The ratio is the nominal ratio times (1 + correction()).
    double correction() const { return mCorrection; }

private:
    double mBlockSeconds = 0.0;
    double mBlockFillTime = 0.0; // fill x time, for the block's mean
    double mBlockLowest = 0.0;
    bool mBlockConverted = false;
    double mDepth = 0.0; // how far below its mean the fill dips, held
    double mAim = -1.0;  // the mean fill steered to; none before the first block
    double mPreviousMean = 0.0;
    int mBlocks = 0;        // blocks that converted input
    double mIntegral = 0.0; // of the error over time, in seconds x seconds
    double mCorrection = 0.0;
};

// What a pipe has done since its output started. Any thread.
struct AudioPipeStatistics {
    double latencySeconds = 0.0;    // sound held: queued input and converted frames not played
    double ratioCorrection = 0.0;   // FillFollower::correction()
    uint64_t droppedInputBytes = 0; // input lost to overflow once the output runs
    uint64_t paddedOutputBytes = 0; // silence served for want of input
};

template <size_t kBufferBytes> class BasicAudioPipe {
public:
    static constexpr size_t kFrameBytes = 8;
    static constexpr size_t kBufferSize = kBufferBytes; // of each of the two buffers
    static constexpr long kMaxOutputFrames = static_cast<long>(kBufferBytes / kFrameBytes);

    BasicAudioPipe(const AudioStreamBasicDescription &input,
                   const AudioStreamBasicDescription &output)
        : _inputStreamDescription(input), _outputStreamDescription(output) {}
    virtual ~BasicAudioPipe() = default;
    BasicAudioPipe(const BasicAudioPipe &) = delete;
    BasicAudioPipe &operator=(const BasicAudioPipe &) = delete;

    AudioStreamBasicDescription inputStreamDescription() const {
        std::lock_guard<std::mutex> lock(_lock);
        return _inputStreamDescription;
    }
    AudioStreamBasicDescription outputStreamDescription() const {
        std::lock_guard<std::mutex> lock(_lock);
        return _outputStreamDescription;
    }
    // Bytes pushed and not yet converted. Any thread.
    uint64_t queuedInputBytes() const {
        std::lock_guard<std::mutex> lock(_lock);
        return _n1;
    }
    AudioPipeStatistics statistics() const {
        std::lock_guard<std::mutex> lock(_lock);
        return {fillSeconds(), _follower.correction(), _droppedInputBytes, _paddedOutputBytes};
    }

protected:
    // Reports a failed conversion (the program logs "error %s"). _lock held.
    virtual void conversionFailed(const char *message) = 0;
    // Reports a chunk of chunkBytes, kBufferBytes or more, of which only the
    // newest keptBytes were queued (in place of everything queued before);
    // the program logs one line. _lock held.
    virtual void inputTooLarge(uint64_t chunkBytes, uint64_t keptBytes) = 0;
    // Reports a list or buffer the pipe did not take (`what` says which);
    // the program logs one line. Once for the pipe, whatever comes after
    // (a caller that gets it wrong gets it wrong at its IO rate). _lock held.
    virtual void bufferRefused(const char *what) = 0;

    // Tells bufferRefused, the first time. _lock held.
    void refuse(const char *what) {
        if (_refusalReported)
            return;
        _refusalReported = true;
        bufferRefused(what);
    }

    // Bytes of an oversized chunk of chunkBytes that do not fit: whole
    // frames from its start, so that its newest frames fill the FIFO.
    static uint64_t oversizeDrop(uint64_t chunkBytes) {
        if (chunkBytes < kBufferBytes)
            return 0;
        return (chunkBytes - kBufferBytes + kFrameBytes - 1) / kFrameBytes * kFrameBytes;
    }

    // Appends one chunk, first dropping the oldest whole frames it needs
    // room for. _lock held.
    void takeInput(const AudioBuffer &buffer) {
        const auto *data = static_cast<const uint8_t *>(buffer.mData);
        uint64_t size = buffer.mDataByteSize;
        if (!data && size > 0) {
            refuse("an input buffer without data");
            return;
        }
        if (size >= kBufferBytes) {
            const uint64_t skip = oversizeDrop(size);
            data += skip;
            size -= skip;
            inputTooLarge(buffer.mDataByteSize, size);
        }
        uint64_t keep = std::min<uint64_t>(kBufferBytes - size, _n1);
        // Whole frames only, or every queued frame would swap left and right.
        const uint64_t drop =
            std::min<uint64_t>((_n1 - keep + kFrameBytes - 1) / kFrameBytes * kFrameBytes, _n1);
        keep = _n1 - drop;
        memmove(bytes(_b1), bytes(_b1) + drop, keep);
        _n1 = keep;
        if (size > 0)
            memcpy(bytes(_b1) + _n1, data, size);
        _n1 += size;
        assert(_n1 <= kBufferBytes && "_n1 <= sizeof(_b1)");
        inputTaken(size, drop + (buffer.mDataByteSize - size));
    }

    // Fills one buffer completely: converted frames left from before, then
    // one fresh conversion of everything queued, then zeros. _lock held.
    void serveOutput(AudioBuffer &buffer) {
        auto *out = static_cast<uint8_t *>(buffer.mData);
        if (!out) {
            if (buffer.mDataByteSize > 0)
                refuse("an output buffer without data");
            return;
        }
        const uint64_t size = buffer.mDataByteSize;
        if (!_outputStarted) {
            _outputStarted = true;
            trimBacklog(size);
        }
        const uint64_t first = std::min(_n2 - _pos, size);
        memcpy(out, bytes(_b2) + _pos, first);
        memset(out + first, 0, size - first);
        _pos += first;
        bool converted = false;
        if (_pos >= _n2) {
            _pos = _n2 = 0;
            converted = convert();
        }
        const uint64_t second = std::min(_n2 - _pos, size - first);
        memcpy(out + first, bytes(_b2) + _pos, second);
        _pos += second;
        assert(_n2 <= kBufferBytes && "_n2 <= sizeof(_b2)");
        assert(_pos <= _n2 && "_pos <= _n2");
        _paddedOutputBytes += size - first - second;
        const double outputRate = _outputStreamDescription.mSampleRate;
        if (outputRate > 0.0)
            _follower.outputServed(fillSeconds(),
                                   static_cast<double>(size / kFrameBytes) / outputRate, converted);
    }

    mutable std::mutex _lock; // guards everything below
    AudioStreamBasicDescription _inputStreamDescription;
    AudioStreamBasicDescription _outputStreamDescription;

private:
    static uint8_t *bytes(float *samples) { return reinterpret_cast<uint8_t *>(samples); }

    void inputTaken(uint64_t size, uint64_t dropped) {
        _largestInputBytes = std::max(_largestInputBytes, size);
        if (_outputStarted)
            _droppedInputBytes += dropped;
    }

    // Seconds of sound held: the queued input at its rate, the converted
    // frames at theirs.
    double fillSeconds() const {
        const double inputRate = _inputStreamDescription.mSampleRate;
        const double outputRate = _outputStreamDescription.mSampleRate;
        double seconds = 0.0;
        if (inputRate > 0.0)
            seconds += static_cast<double>(_n1 / kFrameBytes) / inputRate;
        if (outputRate > 0.0)
            seconds += static_cast<double>((_n2 - _pos) / kFrameBytes) / outputRate;
        return seconds;
    }

    // At the first pull: what gathered before the output ran is cut down to
    // the request's worth, the largest chunk's, the low-water mark and a
    // cushion in which the follower finds the clocks' drift.
    void trimBacklog(uint64_t requestBytes) {
        const double inputRate = _inputStreamDescription.mSampleRate;
        const double outputRate = _outputStreamDescription.mSampleRate;
        if (inputRate <= 0.0 || outputRate <= 0.0)
            return;
        const double requestSeconds = static_cast<double>(requestBytes / kFrameBytes) / outputRate;
        const auto keepFrames = static_cast<uint64_t>(std::ceil(
            (requestSeconds + FillFollower::kLowWaterSeconds + FillFollower::kStartCushionSeconds) *
            inputRate));
        const uint64_t keep =
            keepFrames * kFrameBytes + _largestInputBytes / kFrameBytes * kFrameBytes;
        // Whole frames only, as an overflow drops them.
        const uint64_t drop = _n1 > keep ? (_n1 - keep) / kFrameBytes * kFrameBytes : 0;
        memmove(bytes(_b1), bytes(_b1) + drop, _n1 - drop);
        _n1 -= drop;
    }

    // True when it made sound.
    bool convert() {
        const double inputRate = _inputStreamDescription.mSampleRate;
        // A zero input rate gives a ratio the converter refuses, as a zero
        // output rate does.
        const double ratio = inputRate > 0.0 ? _outputStreamDescription.mSampleRate / inputRate *
                                                   (1.0 + _follower.correction())
                                             : 0.0;
        long used = 0;
        long generated = 0;
        if (const char *error = _src.process(_b1, static_cast<long>(_n1 / kFrameBytes), _b2,
                                             kMaxOutputFrames, ratio, used, generated))
            conversionFailed(error);
        const uint64_t usedBytes = static_cast<uint64_t>(used) * kFrameBytes;
        memmove(bytes(_b1), bytes(_b1) + usedBytes, _n1 - usedBytes);
        _n1 -= usedBytes;
        _n2 = static_cast<uint64_t>(generated) * kFrameBytes;
        return generated > 0;
    }

    LinearStereoConverter _src;
    float _b1[kBufferBytes / sizeof(float)]; // input FIFO, _n1 bytes at its front
    float _b2[kBufferBytes / sizeof(float)]; // converted frames, _pos of _n2 bytes handed out
    uint64_t _n1 = 0;
    uint64_t _n2 = 0;
    uint64_t _pos = 0;
    FillFollower _follower;
    bool _outputStarted = false; // the first pull has come
    bool _refusalReported = false;
    uint64_t _largestInputBytes = 0; // the largest chunk pushed
    uint64_t _droppedInputBytes = 0;
    uint64_t _paddedOutputBytes = 0;
};
