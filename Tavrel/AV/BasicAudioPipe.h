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
// A program's pipe derives from this, takes its buffer lists apart and
// calls takeInput() and serveOutput() with mLock held. One producer thread
// and one consumer thread; the lock is held for each whole operation.

#include "Platform/audio/buffer_list.h"
#include "Platform/audio/stream_format.h"

#include <algorithm>
#include <cassert>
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
    // or the converter's message when it fails (then nothing was used or
    // generated).
    const char *process(const float *input, long inputFrames, float *output, long outputFrames,
                        double ratio, long &framesUsed, long &framesGenerated);

private:
    struct State;
    State *mState;
};

template <size_t kBufferBytes> class BasicAudioPipe {
public:
    static constexpr size_t kFrameBytes = 8;
    static constexpr size_t kBufferSize = kBufferBytes; // of each of the two buffers
    static constexpr long kMaxOutputFrames = static_cast<long>(kBufferBytes / kFrameBytes);

    BasicAudioPipe(const AudioStreamBasicDescription &input,
                   const AudioStreamBasicDescription &output)
        : _inputStreamDescription(input), _outputStreamDescription(output) {
        assert(_src.valid() && "_src");
    }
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

protected:
    // Reports a failed conversion (the program logs "error %s"). _lock held.
    virtual void conversionFailed(const char *message) = 0;
    // Reports a chunk of chunkBytes, kBufferBytes or more, of which only the
    // newest keptBytes were queued (in place of everything queued before);
    // the program logs one line. _lock held.
    virtual void inputTooLarge(uint64_t chunkBytes, uint64_t keptBytes) = 0;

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
    }

    // Fills one buffer completely: converted frames left from before, then
    // one fresh conversion of everything queued, then zeros. _lock held.
    void serveOutput(AudioBuffer &buffer) {
        assert(buffer.mData && "x->mData");
        auto *out = static_cast<uint8_t *>(buffer.mData);
        const uint64_t size = buffer.mDataByteSize;
        const uint64_t first = std::min(_n2 - _pos, size);
        memcpy(out, bytes(_b2) + _pos, first);
        memset(out + first, 0, size - first);
        _pos += first;
        if (_pos >= _n2) {
            _pos = _n2 = 0;
            convert();
        }
        const uint64_t second = std::min(_n2 - _pos, size - first);
        memcpy(out + first, bytes(_b2) + _pos, second);
        _pos += second;
        assert(_n2 <= kBufferBytes && "_n2 <= sizeof(_b2)");
        assert(_pos <= _n2 && "_pos <= _n2");
    }

    mutable std::mutex _lock; // guards everything below
    AudioStreamBasicDescription _inputStreamDescription;
    AudioStreamBasicDescription _outputStreamDescription;

private:
    static uint8_t *bytes(float *samples) { return reinterpret_cast<uint8_t *>(samples); }

    void convert() {
        const double inputRate = _inputStreamDescription.mSampleRate;
        // A zero input rate gives a ratio the converter refuses, as a zero
        // output rate does.
        const double ratio =
            inputRate > 0.0 ? _outputStreamDescription.mSampleRate / inputRate : 0.0;
        long used = 0;
        long generated = 0;
        if (const char *error = _src.process(_b1, static_cast<long>(_n1 / kFrameBytes), _b2,
                                             kMaxOutputFrames, ratio, used, generated))
            conversionFailed(error);
        const uint64_t usedBytes = static_cast<uint64_t>(used) * kFrameBytes;
        memmove(bytes(_b1), bytes(_b1) + usedBytes, _n1 - usedBytes);
        _n1 -= usedBytes;
        _n2 = static_cast<uint64_t>(generated) * kFrameBytes;
    }

    LinearStereoConverter _src;
    float _b1[kBufferBytes / sizeof(float)]; // input FIFO, _n1 bytes at its front
    float _b2[kBufferBytes / sizeof(float)]; // converted frames, _pos of _n2 bytes handed out
    uint64_t _n1 = 0;
    uint64_t _n2 = 0;
    uint64_t _pos = 0;
};
