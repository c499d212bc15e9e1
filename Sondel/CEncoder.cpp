/*
 * Turns delivered audio buffers into an MP3 file. Samples become 16-bit in mConversion, the
 * library encodes them into mOutput, and complete frames are taken from there and written one by
 * one. An input format and output parameters must be stored before a file is opened, and the
 * library's encoder lives only as long as that recording. A format arriving in between goes
 * through the converter and becomes the input after the close. The mutex is not recursive, so the
 * private steps, which run with it held, must not call the public methods that lock it.
 */
#include "Sondel/CEncoder.h"

#include "Platform/app/system_log.h"

#include <lame/lame.h>
#include <samplerate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The input rates the library encodes (directly or by resampling).
constexpr uint32_t kMp3InputRates[] = {8000,  11025, 12000, 16000, 22050,
                                       24000, 32000, 48000, 44100};

// Compares exactly, so a fractional rate such as 44100.5 is refused rather than rounded.
bool isMp3InputRate(double rate) {
    return std::any_of(std::begin(kMp3InputRates), std::end(kMp3InputRates),
                       [rate](uint32_t listed) { return rate == static_cast<double>(listed); });
}

// Both flags must be set; float samples that are not packed count as not float.
bool isFloatFormat(AudioFormatFlags flags) {
    constexpr AudioFormatFlags kFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    return (flags & kFloatPacked) == kFloatPacked;
}

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveExtraSize = 22;
// Above this many unwritten bytes no more samples go in.
constexpr int kOutputHighWater = Mp3FrameBuffer::kCapacity / 2 - 1;

} // namespace

CEncoder::CEncoder() = default;

CEncoder::~CEncoder() {
    CloseMp3File();
    CloseFileHandle(); // a stream reopened outside a recording
}

void CEncoder::SetInputFormat(AudioStreamBasicDescription format) {
    std::lock_guard lock(mMutex);
    // Each later format replaces the pending one, even one whose buffers are dropped, so the last
    // format given before the close is the one applied.
    if (mFileOpen) {
        // The running encoder keeps its input: later buffers are converted
        // to it, and the format is taken for the next recording.
        mPendingInput = format;
        convertDeliveredFormat(format);
        return;
    }
    applyInputFormat(format);
}

void CEncoder::applyInputFormat(const AudioStreamBasicDescription &format) {
    const uint32_t channels = format.mChannelsPerFrame;
    // The library takes one or two channels; the mono path would misread
    // frames of more.
    if (channels < 1 || channels > 2 || !isMp3InputRate(format.mSampleRate)) {
        // Only the flag changes; mInput keeps its former values, but InitEncoder refuses to use
        // them until an accepted format arrives.
        mInputValid = false;
        return;
    }
    mInput.formatTag = static_cast<uint16_t>(format.mFormatID & 0xFFFF);
    mInput.channels = static_cast<uint16_t>(channels);
    mInput.samplesPerSecond = static_cast<uint32_t>(format.mSampleRate);
    mInput.averageBytesPerSecond = (format.mBytesPerFrame & 0xFFFF) * mInput.samplesPerSecond;
    mInput.blockAlign = static_cast<uint16_t>(format.mBytesPerFrame);
    // The sample width is derived from the frame size, not from the format's bit count:
    // interleaved stereo float has 8 bytes per frame, so 8 / 2 * 8 = 32 bits. ConvertPcm chooses
    // its path by this value.
    mInput.bitsPerSample = static_cast<uint16_t>(format.mBytesPerFrame / channels * 8);
    mInput.extraSize = kWaveExtraSize;
    // Reads the rate and channels just stored in mInput, so it must come after them.
    ApplyInputToConfig();
    mFloatInput = isFloatFormat(format.mFormatFlags);
    mInputValid = true;
}

void CEncoder::convertDeliveredFormat(const AudioStreamBasicDescription &format) {
    // The earlier conversion is undone first, so an input that returns to the opened format passes
    // straight through again.
    mConverter.reset();
    mDelivery = Delivery::AsOpened;
    const bool sameSamples =
        mFloatInput ? isFloatFormat(format.mFormatFlags) && format.mBitsPerChannel == 32
                    : !isFloatFormat(format.mFormatFlags) && format.mBitsPerChannel == 16;
    if (sameSamples && format.mChannelsPerFrame == mInput.channels &&
        format.mSampleRate == static_cast<double>(mInput.samplesPerSecond) &&
        format.mBytesPerFrame == mInput.blockAlign)
        return;
    if (!mConverter.configure(format, mInput.channels, mInput.samplesPerSecond)) {
        mDelivery = Delivery::Dropped; // nothing of that input fits the file
        return;
    }
    // The sink in EncodeBufferList fills mConversion without checking its size, so it must hold
    // the largest piece before any conversion starts.
    const size_t samples = mConverter.maxPieceFrames() * mInput.channels;
    if (mConversion.size() < samples)
        mConversion.resize(samples, 0);
    mDelivery = Delivery::Converted;
}

// Lets callers change a few fields of a full set of defaults before anything was stored.
const Mp3EncoderConfig &CEncoder::storedOrDefaultConfig() const {
    static const Mp3EncoderConfig kDefault;
    return mConfigSet ? mConfig : kDefault;
}

void CEncoder::SetConfig(const Mp3EncoderConfig &config) {
    mConfig = config;
    mConfigSet = true;
}

// Fits the stored output to mInput and stores only what had to change. With nothing stored yet and
// a 44100 Hz stereo input the defaults already fit, so mConfigSet stays false and InitEncoder
// still waits for SetMp3Params.
void CEncoder::ApplyInputToConfig() {
    Mp3EncoderConfig config = storedOrDefaultConfig();
    const auto inputRate = static_cast<int32_t>(mInput.samplesPerSecond);
    // An output rate the input rate is not a multiple of becomes the input's.
    if (config.outputSampleRate <= 0 || inputRate % config.outputSampleRate != 0) {
        config.outputSampleRate = inputRate;
        SetConfig(config);
    }
    if (mInput.channels == 1) {
        if (config.channelMode != kMp3ModeMono) {
            config.channelMode = kMp3ModeMono;
            SetConfig(config);
        }
    } else if (mInput.channels == 2) {
        // A stored mono mode is turned into stereo here, so the order of calls matters: mono
        // chosen through SetMp3Params for a stereo input lasts only if it is set after the input
        // format.
        if (config.forceMono == 0 && config.channelMode == kMp3ModeMono) {
            config.channelMode = kMp3ModeStereo;
            SetConfig(config);
        }
        if (config.forceMono != 0) {
            config.channelMode = kMp3ModeMono;
            SetConfig(config);
        }
    }
}

void CEncoder::SetMp3Params(int channels, int outputSampleRate, int bitRate, bool vbr) {
    std::lock_guard lock(mMutex);
    // Starts from the stored set, so fields not named here keep their values. A running encoder is
    // not touched; the new set is read by the next InitEncoder.
    Mp3EncoderConfig config = storedOrDefaultConfig();
    config.channelMode = channels == 1 ? kMp3ModeMono : kMp3ModeJointStereo;
    config.vbrMode = vbr ? kMp3VbrOn : 0;
    config.outputSampleRate = outputSampleRate;
    config.bitRate = bitRate;
    SetConfig(config);
}

int32_t CEncoder::InitEncoder() {
    // Bytes left from an earlier recording must not reach the next file.
    mOutput.reset();
    if (mEncoder)
        return kEncoderOK;
    if (!mInputValid || !mConfigSet)
        return kEncoderUnexpected;
    lame_t lame = lame_init();
    if (!lame)
        return kEncoderNoEncoder;
    const Mp3EncoderConfig &c = mConfig;
    lame_set_num_channels(lame, mInput.channels);
    lame_set_in_samplerate(lame, static_cast<int>(mInput.samplesPerSecond));
    lame_set_out_samplerate(lame, c.outputSampleRate);
    // MPEG-1 Layer III, used from 32000 Hz up, has no fixed bit rate below 32 kbit/s: 24 is raised
    // to 32 at 44100 Hz but kept at 22050 Hz.
    lame_set_brate(lame, c.outputSampleRate >= 32000 ? std::max(c.bitRate, 32) : c.bitRate);
    lame_set_VBR(lame, static_cast<vbr_mode>(c.vbrMode));
    lame_set_VBR_min_bitrate_kbps(lame, c.vbrMinBitRate);
    lame_set_VBR_max_bitrate_kbps(lame, c.vbrMaxBitRate);
    lame_set_VBR_hard_min(lame, c.vbrHardMin);
    lame_set_copyright(lame, c.copyright);
    lame_set_original(lame, c.original);
    lame_set_error_protection(lame, c.errorProtection);
    lame_set_strict_ISO(lame, c.strictIso);
    lame_set_bWriteVbrTag(lame, c.infoTag);
    // One input channel or forceMono overrides the stored mode. Mid/side can be forced only when
    // the result is joint stereo.
    const int32_t mode = mInput.channels != 2 || c.forceMono != 0 ? kMp3ModeMono : c.channelMode;
    lame_set_mode(lame, static_cast<MPEG_mode>(mode));
    lame_set_force_ms(lame, mode == kMp3ModeJointStereo ? c.forceMidSide : 0);
    // Must follow the general bit rate settings, since the limit of 160 replaces the configured
    // maximum.
    if (c.lowpass12kHz != 0) {
        lame_set_lowpassfreq(lame, 12000);
        lame_set_VBR_max_bitrate_kbps(lame, 160);
    }
    // Comes after the 12 kHz choice so that it wins when both are set; -1 switches the library's
    // filter off.
    if (c.noFilters != 0) {
        lame_set_lowpassfreq(lame, -1);
        lame_set_highpassfreq(lame, -1);
    }
    lame_set_quality(lame, c.quality);
    lame_set_VBR_q(lame, c.vbrQuality);
    // Parameters the library refuses leave it unable to encode: no encoder.
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return kEncoderNoEncoder;
    }
    // Stored only after the parameters were accepted, so a non-null mEncoder can always be used
    // for encoding.
    mEncoder = lame;

    // A little silence first. It is too short to make a frame of its own;
    // whatever the library makes of it is kept, as every frame is.
    short zeros[kPrimingFrames * 2] = {};
    // The length is in samples per channel: 48 stereo frames use all 96 zeros, a mono input the
    // first 48. At 48000 Hz this is one millisecond.
    const int primed =
        mInput.channels == 2
            ? lame_encode_buffer_interleaved(mEncoder, zeros, kPrimingFrames, mOutput.freeSpace(),
                                             mOutput.freeBytes())
            : lame_encode_buffer(mEncoder, zeros, zeros, kPrimingFrames, mOutput.freeSpace(),
                                 mOutput.freeBytes());
    if (primed > 0)
        mOutput.grow(primed);
    return kEncoderOK;
}

bool CEncoder::OpenMp3File(const char *path) {
    std::lock_guard lock(mMutex);
    if (!path || mFileOpen)
        return false;
    const size_t length = std::strlen(path);
    if (length >= kPathCapacity) {
        // Refused rather than cut to another name.
        systemLog("cannot record to %s: the path is longer than %zu bytes", path,
                  kPathCapacity - 1);
        return false;
    }
    // The path is kept even if the steps below fail. The length test leaves room for the
    // terminator, so at most 259 bytes get here.
    std::memcpy(mPath, path, length + 1);
    // The encoder first, so that a failure leaves no file behind.
    if (const int32_t result = InitEncoder(); result != kEncoderOK) {
        systemLog("cannot record to %s: no MP3 encoder (%s)", mPath,
                  result == kEncoderUnexpected ? "input format not accepted or no output parameters"
                                               : "the library refused to make one");
        return false;
    }
    // Created exclusively: a file that appeared since the recorder chose the
    // name is never emptied.
    mFile = ::open(mPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (mFile < 0) {
        systemLog("cannot create the MP3 file %s: %s", mPath, std::strerror(errno));
        // InitEncoder returns early when an encoder exists, so one left here would carry its old
        // settings into the next attempt.
        CloseEncoder();
        return false;
    }
    mWholeEnd = 0;
    mWriteError = 0;
    mDelivery = Delivery::AsOpened;
    mFileOpen = true;
    return true;
}

void CEncoder::EncodeBufferList(const AudioBufferList *list) {
    std::lock_guard lock(mMutex);
    // After a failed write the recording still counts as open, but its buffers are ignored until
    // it is closed.
    if (!mFileOpen || mWriteError != 0 || !list || mDelivery == Delivery::Dropped)
        return;
    for (uint32_t i = 0; i < list->mNumberBuffers; ++i) {
        const AudioBuffer &buffer = list->mBuffers[i];
        if (mDelivery == Delivery::Converted) {
            // Each piece is encoded before the next one overwrites mConversion. A piece of 1024
            // stereo frames is 2048 samples, hence 4096 bytes for EncodePcm.
            mConverter.convert(buffer.mData, buffer.mDataByteSize,
                               [this](const float *samples, size_t frames) {
                                   const auto count = static_cast<int>(frames * mInput.channels);
                                   src_float_to_short_array(samples, mConversion.data(), count);
                                   EncodePcm(count * 2);
                               });
            continue;
        }
        const int count = ConvertPcm(buffer);
        if (count > 0)
            EncodePcm(count);
    }
    WriteFrames();
}

// Float input halves in size: 4096 bytes are 1024 samples and give 2048 bytes. Any other sample
// width yields 0 and the buffer is skipped.
int CEncoder::ConvertPcm(const AudioBuffer &buffer) {
    if (!buffer.mData)
        return 0;
    size_t bytes = 0;
    if (mInput.bitsPerSample == 16)
        bytes = buffer.mDataByteSize;
    else if (mInput.bitsPerSample == 32 && mFloatInput)
        bytes = buffer.mDataByteSize / 4 * 2;
    else
        return 0;
    // Rounds up so that an odd byte count still fits the copy: 5 bytes need 3 samples. EncodePcm
    // then refuses the odd count.
    const size_t samples = (bytes + 1) / 2;
    if (mConversion.size() < samples)
        mConversion.resize(samples, 0);
    if (mInput.bitsPerSample == 16)
        std::memcpy(mConversion.data(), buffer.mData, bytes);
    else
        src_float_to_short_array(static_cast<const float *>(buffer.mData), mConversion.data(),
                                 static_cast<int>(bytes / 2));
    return static_cast<int>(bytes);
}

int CEncoder::EncodePcm(int count) {
    const int channels = mInput.channels;
    if (!mEncoder || count < 0 || count % 2 != 0 || channels < 1)
        return -1;
    mOutput.discardTaken();
    const int frameBytes = channels * 2;
    // Bytes after the last whole frame are not encoded: 4098 stereo bytes make 1024 frames and
    // leave 2 bytes out.
    int frames = count / frameBytes;
    if (frames < 1)
        return 0;
    int consumed = 0;
    for (;;) {
        const int n = std::min(frames, kFramesPerPiece);
        if (mOutput.fill() > kOutputHighWater) {
            // A long buffer: write what is complete so far to make room.
            WriteFrames();
            mOutput.discardTaken();
            if (mOutput.fill() > kOutputHighWater)
                return consumed; // no room (no stream): the rest is dropped
        }
        // The position is kept in bytes while the buffer holds 16-bit samples, hence the halving.
        short *samples = mConversion.data() + consumed / 2;
        const int produced =
            channels == 2 ? lame_encode_buffer_interleaved(mEncoder, samples, n,
                                                           mOutput.freeSpace(), mOutput.freeBytes())
                          : lame_encode_buffer(mEncoder, samples, samples, n, mOutput.freeSpace(),
                                               mOutput.freeBytes());
        // The rest of the buffer is given up, but output from earlier pieces stays in mOutput and
        // is still written.
        if (produced < 0)
            return -1;
        mOutput.grow(produced);
        // A stereo buffer of 9600 bytes holds 2400 frames and goes in as 1152, 1152 and 96, with
        // consumed at 4608, 9216 and 9600.
        consumed += n * frameBytes;
        frames = (count - consumed) / frameBytes;
        if (frames < 1)
            return consumed;
    }
}

void CEncoder::WriteFrames() {
    if (!mEncoder)
        return;
    // The descriptor is tested on each pass because a failed write closes it. While
    // CloseFileHandle has the stream closed, nothing is taken and output waits in mOutput up to
    // the high-water mark.
    while (mFileOpen && mFile >= 0) {
        const uint8_t *frame = nullptr;
        const int length = mOutput.NextMp3Frame(&frame);
        // A length below 1 means no complete frame is ready; the loop ends and a later call tries
        // again.
        if (length < 1 || !writeFrame(frame, length))
            break;
    }
}

bool CEncoder::writeFrame(const uint8_t *frame, int length) {
    size_t done = 0;
    while (done < static_cast<size_t>(length)) {
        // A write may take only part of the frame, so the loop goes on from what was accepted.
        const ssize_t put = ::write(mFile, frame + done, static_cast<size_t>(length) - done);
        if (put < 0 && errno == EINTR)
            continue;
        // A write that accepts nothing sets no errno and is recorded as a full disk. If 200 bytes
        // of a 417-byte frame went in after 10000 whole ones, the file is cut back to 10000.
        if (put <= 0) {
            // The file ends with the frames that went in whole (a torn one
            // is cut off), and no later frame may follow a gap.
            mWriteError = put < 0 ? errno : ENOSPC;
            (void)::ftruncate(mFile, static_cast<off_t>(mWholeEnd));
            ::close(mFile);
            mFile = -1;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    // Advances only after the full frame is in, which makes it the correct length to cut back to.
    mWholeEnd += length;
    return true;
}

int32_t CEncoder::FlushEncoder() {
    mOutput.discardTaken(); // written already: room for the flush
    if (!mEncoder || mOutput.fill() > kOutputHighWater)
        return kEncoderNoEncoder;
    // Brings out the samples the library still holds back; without it the end of the recording
    // would be missing.
    const int produced = lame_encode_flush(mEncoder, mOutput.freeSpace(), mOutput.freeBytes());
    if (produced > 0)
        mOutput.grow(produced);
    return kEncoderOK;
}

void CEncoder::CloseEncoder() {
    if (mEncoder)
        lame_close(mEncoder);
    // Null makes a second call harmless and lets InitEncoder build a fresh encoder.
    mEncoder = nullptr;
}

void CEncoder::CloseMp3File() {
    std::lock_guard lock(mMutex);
    if (!mFileOpen)
        return;
    // The order matters: the flush fills mOutput, and WriteFrames needs both the encoder and the
    // stream, so these are closed afterwards. After a failed write the stream is already gone and
    // both steps are skipped.
    if (mWriteError == 0) {
        FlushEncoder();
        WriteFrames();
    }
    CloseEncoder();
    closeStream();
    mFileOpen = false;
    // The input given during the recording is the next one's.
    mConverter.reset();
    mDelivery = Delivery::AsOpened;
    // May also mark the input invalid, in which case the next open fails until an accepted format
    // is given.
    if (mPendingInput)
        applyInputFormat(*mPendingInput);
    mPendingInput.reset();
}

bool CEncoder::IsEncoding() {
    std::lock_guard lock(mMutex);
    return mFileOpen;
}

int CEncoder::GetWriteError() {
    std::lock_guard lock(mMutex);
    return mWriteError;
}

int CEncoder::GetByteRateKB() {
    std::lock_guard lock(mMutex);
    // Whole kilobytes per second, rounded down: 128 kbit/s gives 16. Before any configuration is
    // stored this reflects the default.
    return mConfig.bitRate / 8;
}

int32_t CEncoder::SetWaveFormat(const WaveFormatHeader &header, bool checkOnly) {
    std::lock_guard lock(mMutex);
    // Under stereo only, a mono header is refused but leaves the current
    // input as it is.
    if (mStereoOnly != 0 && header.channels != 2)
        return kEncoderInvalidFormat;
    const bool accepted = header.formatTag == kWaveFormatPcm &&
                          (header.channels == 1 || header.channels == 2) &&
                          isMp3InputRate(header.samplesPerSecond) && header.bitsPerSample == 16;
    if (!accepted) {
        if (!checkOnly)
            mInputValid = false;
        return kEncoderInvalidFormat;
    }
    // Unlike applyInputFormat, this leaves the stored output rate and channel mode as they are.
    if (!checkOnly) {
        mInput = header;
        mInputValid = true;
    }
    return kEncoderOK;
}

Mp3OutputParams CEncoder::GetOutputParams() {
    std::lock_guard lock(mMutex);
    Mp3OutputParams params;
    // The defaults are not reported as if they had been chosen: until a set is stored, both values
    // stay absent.
    if (mConfigSet) {
        params.sampleRate = mConfig.outputSampleRate;
        params.bitRate = mConfig.bitRate;
        params.vbr = mConfig.vbrMode == kMp3VbrOn;
    }
    return params;
}

bool CEncoder::ReopenMp3File() {
    std::lock_guard lock(mMutex);
    if (mFile >= 0 || mWriteError != 0)
        return false;
    // Appending: the recording so far is kept.
    mFile = ::open(mPath, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (mFile < 0) {
        systemLog("cannot open the MP3 file %s again: %s", mPath, std::strerror(errno));
        return false;
    }
    // What is already in the file counts as whole, so a later failed write cuts back to this
    // length and not into the earlier recording.
    const off_t end = ::lseek(mFile, 0, SEEK_END);
    mWholeEnd = end > 0 ? end : 0;
    return true;
}

void CEncoder::CloseFileHandle() {
    std::lock_guard lock(mMutex);
    closeStream();
}

// Kept apart from CloseFileHandle because CloseMp3File calls it with the mutex already held.
void CEncoder::closeStream() {
    if (mFile < 0)
        return;
    // An interrupted close is not counted as a failure, and an earlier write error is kept as the
    // first cause. The descriptor is forgotten in every case, so it is never closed twice.
    if (::close(mFile) != 0 && errno != EINTR && mWriteError == 0)
        mWriteError = errno;
    mFile = -1;
}

Mp3EncoderConfig CEncoder::configuration() {
    std::lock_guard lock(mMutex);
    return mConfig;
}

WaveFormatHeader CEncoder::inputFormat() {
    std::lock_guard lock(mMutex);
    return mInput;
}

CEncoder &sharedEncoder() {
    // Built on the first call, which the language makes safe between threads. Its destructor at
    // exit finishes a recording that is still open.
    static CEncoder encoder;
    return encoder;
}
