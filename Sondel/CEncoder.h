#pragma once

// Sondel's MP3 encoder: takes the processed input buffers, converts them to
// signed 16-bit samples, encodes them with libmp3lame and writes every MPEG
// Layer III frame the library produces, and nothing else, to the file (no
// ID3 tag, no Info frame): the file starts with the library's delay and
// holds all of the input.
//
// Writes are checked. A write that fails (a full disk, say) ends the file at
// its last whole frame: a torn frame is cut off, nothing more is written to
// it, and GetWriteError() tells why until the next recording opens; the
// recording stays open (IsEncoding) until CloseMp3File, which the recorder
// then calls as for any stop.
//
// Threads: EncodeBufferList runs on the input's delivery thread, everything
// else on the main thread. One mutex guards the whole state; EncodeBufferList
// and CloseMp3File exclude each other as wholes, so a buffer list that comes
// after the close writes nothing.

#include "Platform/audio/buffer_list.h"
#include "Platform/audio/stream_format.h"
#include "Sondel/AudioFormatConverter.h"
#include "Sondel/Mp3FrameBuffer.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// The encoder's 32-bit result codes.
inline constexpr int32_t kEncoderOK = 0;
// Input format not accepted, or output parameters never stored.
inline constexpr int32_t kEncoderUnexpected = static_cast<int32_t>(0x8000FFFFu);
// No encoder: the library could not make one, or could not flush.
inline constexpr int32_t kEncoderNoEncoder = static_cast<int32_t>(0x80004005u);
// A wave-format header was rejected.
inline constexpr int32_t kEncoderInvalidFormat = static_cast<int32_t>(0x80070057u);

// The input format, in the layout of the classic wave-format header.
struct WaveFormatHeader {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};

// The library's channel modes, as the configuration stores them.
inline constexpr int32_t kMp3ModeStereo = 0;
inline constexpr int32_t kMp3ModeJointStereo = 1;
inline constexpr int32_t kMp3ModeMono = 3;

// VBR mode of a configuration made with the VBR flag.
inline constexpr int32_t kMp3VbrOn = 2;

// The output parameters. Bit rates are in kbit/s, rates in Hz; flags are 0
// or 1.
struct Mp3EncoderConfig {
    int32_t outputSampleRate = 44100;
    int32_t bitRate = 128;
    int32_t vbrMode = 0; // 0 constant bit rate, kMp3VbrOn
    int32_t vbrMinBitRate = 80;
    int32_t vbrMaxBitRate = 160;
    int32_t quality = 5; // the library's quality, 0 best to 9
    int32_t vbrQuality = 4;
    int32_t reserved8 = 0;
    int32_t reserved9 = 3;
    int32_t reserved10 = 0;
    int32_t channelMode = kMp3ModeJointStereo;
    int32_t forceMidSide = 0;    // used with kMp3ModeJointStereo
    int32_t errorProtection = 0; // CRC bit of the frames
    int32_t forceMono = 0;
    int32_t reserved15 = 1;
    int32_t copyright = 0;
    int32_t original = 0;
    int32_t reserved18 = 0;
    int32_t vbrHardMin = 0;
    int32_t lowpass12kHz = 0;
    int32_t noFilters = 0;
    int32_t strictIso = 0;
    int32_t reserved23 = 0;
    int32_t infoTag = 0; // write the library's Info frame
    int32_t reserved25 = 0;
    int32_t reserved26 = 0;

    bool operator==(const Mp3EncoderConfig &) const = default;
};

struct Mp3OutputParams {
    int format = 1;
    std::optional<int> sampleRate; // absent while no configuration is stored
    std::optional<int> bitRate;
    bool vbr = false;
};

class CEncoder {
public:
    CEncoder();
    // Closes a file that is still open.
    virtual ~CEncoder();
    CEncoder(const CEncoder &) = delete;
    CEncoder &operator=(const CEncoder &) = delete;

    // Takes the input's stream format. A rate other than the nine MP3 input
    // rates, or other than 1 or 2 channels, makes the input invalid (the
    // next open fails) and changes nothing else. An accepted format may
    // change the stored output rate and channel mode to suit it.
    //
    // While a file is open the running encoder keeps the input it was
    // opened with: buffers of the new format are converted to it (rate,
    // channels, float or 16-bit samples; see AudioFormatConverter), or
    // dropped when they cannot be read, and the new format becomes the input
    // once the file is closed.
    void SetInputFormat(AudioStreamBasicDescription format);

    // Stores the output parameters: 1 channel gives mono, else joint stereo.
    void SetMp3Params(int channels, int outputSampleRate, int bitRate, bool vbr);

    // Makes the encoder and creates the file, which must not exist yet.
    // False, with no file left behind, when the path does not fit the path
    // field, a file is already open, no encoder can be made (input not
    // accepted, no parameters stored, library failure) or the file cannot be
    // created; each but the second logs why, with the path, to the system
    // log (the system's error for the file).
    bool OpenMp3File(const char *path);

    // Encodes every buffer of the list and writes the complete frames (also
    // on the way, when a long buffer fills the output buffer). Does nothing
    // when no file is open or a write has failed. Input's delivery thread.
    void EncodeBufferList(const AudioBufferList *list);

    // Flushes the encoder, writes the last frames and closes the file.
    // Nothing when no file is open.
    void CloseMp3File();

    bool IsEncoding();
    // The errno of the write or close of this recording's file that failed
    // (the file then ends at its last whole frame), or 0 while all went
    // well; reset by OpenMp3File. Any thread.
    int GetWriteError();
    int GetByteRateKB();
    // The path last given to OpenMp3File (when it fitted). Main thread.
    const char *GetMp3FilePath() const { return mPath; }

    // Takes a wave-format header: format tag 1, 16 bits, one of the nine
    // rates and 2 channels. With checkOnly the header is only checked. A
    // refused header makes the input invalid, except a channel count other
    // than 2, which leaves the input as it was.
    int32_t SetWaveFormat(const WaveFormatHeader &header, bool checkOnly);

    Mp3OutputParams GetOutputParams();
    static Mp3EncoderConfig GetDefaultConfig() { return Mp3EncoderConfig{}; }

    // Opens the stored path again, appending; false when a stream is still
    // open, a write has failed or the file cannot be opened (logged with the
    // system's error).
    bool ReopenMp3File();
    // Closes the file stream, if any; the recording stays open (a failed
    // close is reported as a failed write).
    void CloseFileHandle();

    // For tests: the stored configuration and the input record.
    Mp3EncoderConfig configuration();
    WaveFormatHeader inputFormat();

    static constexpr size_t kPathCapacity = 260; // with the terminator
    static constexpr int kFramesPerPiece = 1152;
    static constexpr int kPrimingFrames = 48;

private:
    // Every step below runs with mMutex held.
    void applyInputFormat(const AudioStreamBasicDescription &format);
    // With a file open: how buffers of this format reach the encoder.
    void convertDeliveredFormat(const AudioStreamBasicDescription &format);
    void ApplyInputToConfig();
    void SetConfig(const Mp3EncoderConfig &config);
    const Mp3EncoderConfig &storedOrDefaultConfig() const;
    int32_t InitEncoder();
    // The buffer's samples as 16-bit samples in mConversion; their size in
    // bytes.
    int ConvertPcm(const AudioBuffer &buffer);
    // Encodes count bytes of mConversion; the bytes consumed, or -1.
    int EncodePcm(int count);
    void WriteFrames();
    int32_t FlushEncoder();
    void CloseEncoder();
    // Writes one whole frame; on a failure ends the file at the frame before.
    bool writeFrame(const uint8_t *frame, int length);
    void closeStream();

    std::mutex mMutex;
    WaveFormatHeader mInput;
    Mp3EncoderConfig mConfig;
    struct lame_global_struct *mEncoder = nullptr; // from OpenMp3File to CloseMp3File
    bool mInputValid = false;
    bool mConfigSet = false;
    Mp3FrameBuffer mOutput;
    bool mFileOpen = false;
    std::vector<short> mConversion = std::vector<short>(4096); // 8,192 bytes
    bool mFloatInput = true;
    const int32_t mStereoOnly = 1;
    char mPath[kPathCapacity] = "zavrikaudiofile.mp3";
    int mFile = -1;        // the file's descriptor while a stream is open
    int64_t mWholeEnd = 0; // bytes of the file that hold whole frames
    int mWriteError = 0;   // errno of the failed write or close

    // How the buffers of the open file's recording are taken: in the format
    // it was opened with, converted from a format given since, or dropped.
    enum class Delivery { AsOpened, Converted, Dropped };
    Delivery mDelivery = Delivery::AsOpened;
    AudioFormatConverter mConverter;
    std::optional<AudioStreamBasicDescription> mPendingInput; // for the next recording
};

// The process-wide encoder (see sondel::ProcessingObjects for the order the
// three processing objects are built in).
CEncoder &sharedEncoder();
