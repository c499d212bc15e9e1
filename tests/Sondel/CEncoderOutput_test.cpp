// The written file against libmp3lame driven directly, and against what a
// decoder makes of it.

#include "Sondel/CEncoder.h"

#include "tests/Sondel/Mp3TestSupport.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tone_frequency.h"

#include <gtest/gtest.h>

#include <lame/lame.h>
#include <samplerate.h>

#include <cmath>

namespace {

using namespace mp3_test;
using testing_support::readFile;
using testing_support::TempDir;

// The rate and channel count of input also shape the test signal, so a case needs no separate
// signal of its own. mode stands apart from channels because the two can differ: a mono input with
// two channels set still has to give a mono file.
struct Recording {
    const char *meaning;
    AudioStreamBasicDescription input;
    int channels; // as given to SetMp3Params
    int outputRate;
    int bitRate;
    int mode; // the library's mode the file must carry
};

// The input as the encoder hands it to the library.
std::vector<short> librarySamples(const std::vector<float> &samples, bool asFloat) {
    // Sixteen-bit input reaches the library unchanged, so the reference gets the very samples the
    // buffer lists carried.
    if (!asFloat)
        return toInt16(samples);
    std::vector<short> converted(samples.size());
    // Float input is scaled, rounded and clipped by libsamplerate. The reference must use the same
    // conversion, since samples that differ in their last bit can already change the encoded
    // bytes.
    src_float_to_short_array(samples.data(), converted.data(), static_cast<int>(samples.size()));
    return converted;
}

// Encodes the signal in buffer lists of the given sizes (in frames, cycled)
// and returns the file's bytes; pieces gets what each list held.
std::string record(const Recording &r, const std::vector<float> &signal,
                   const std::vector<int> &listFrames, const std::filesystem::path &path,
                   std::vector<std::vector<short>> *pieces = nullptr) {
    // The format flag alone decides how the signal is passed on. The signal itself is float in
    // both cases.
    const bool asFloat = r.input.mFormatFlags & kAudioFormatFlagIsFloat;
    const auto channels = static_cast<int>(r.input.mChannelsPerFrame);
    // Built for both formats and kept outside the loop, because the buffer lists below only point
    // into it and must find it alive.
    const std::vector<short> asInt16 = toInt16(signal);
    CEncoder encoder;
    encoder.SetInputFormat(r.input);
    encoder.SetMp3Params(r.channels, r.outputRate, r.bitRate, false);
    // A refused open gives an empty string, which the callers' size or equality checks then turn
    // into a failure.
    if (!encoder.OpenMp3File(path.c_str()))
        return {};
    const size_t total = signal.size() / channels;
    size_t done = 0;
    for (size_t i = 0; done < total; ++i) {
        // The last list is cut to what is left. Two seconds at 48 kHz are 96,000 frames; sizes
        // 512, 400 and 3,000 cycle 24 times to 93,888, then 512 and 400 follow, and the final list
        // holds 1,200 frames instead of 3,000.
        const size_t frames = std::min<size_t>(listFrames[i % listFrames.size()], total - done);
        // The signal is interleaved, so frame positions become sample positions here: frame 512 of
        // a stereo signal starts at sample 1,024.
        const size_t first = done * channels, count = frames * channels;
        const void *data = asFloat ? static_cast<const void *>(signal.data() + first)
                                   : static_cast<const void *>(asInt16.data() + first);
        // A list of 512 stereo frames is 4,096 bytes as float and 2,048 bytes as 16-bit.
        const uint32_t bytes = static_cast<uint32_t>(count * (asFloat ? 4 : 2));
        const AudioBufferList list = oneBufferList(data, bytes, channels);
        encoder.EncodeBufferList(&list);
        // Storing one piece for each list keeps the list boundaries, so the reference can be fed
        // in the same portions as the encoder.
        if (pieces) {
            std::vector<float> part(signal.begin() + first, signal.begin() + first + count);
            pieces->push_back(librarySamples(part, asFloat));
        }
        done += frames;
    }
    // The close has to come before the read. Leaving it to the destructor would flush the last
    // frames only after the file had been read.
    encoder.CloseMp3File();
    return readFile(path);
}

// Tests pick entries by position: the first is the plain 48 kHz case and the second the one that
// changes the rate, so new cases belong at the end. The last shows that a mono input stays mono
// although two channels are set.
const Recording kRecordings[] = {
    {"48 kHz stereo float at 48 kHz, 128 kbit/s", floatFormat(48000, 2), 2, 48000, 128,
     JOINT_STEREO},
    {"48 kHz stereo float at 44.1 kHz, 192 kbit/s", floatFormat(48000, 2), 2, 44100, 192,
     JOINT_STEREO},
    {"44.1 kHz stereo float, mono set, 64 kbit/s", floatFormat(44100, 2), 1, 44100, 64, MONO},
    {"44.1 kHz mono 16-bit at 44.1 kHz, 96 kbit/s", int16Format(44100, 1), 1, 44100, 96, MONO},
    {"48 kHz mono 16-bit, stereo set, 320 kbit/s", int16Format(48000, 1), 2, 48000, 320, MONO},
};

// Compares whole files byte for byte, so a lost sample, a different setting or a missing flush
// shows up even where a decoder would hide it.
TEST(CEncoderOutput, EqualsTheLibraryDrivenDirectly) {
    // Device-sized lists with one larger than a library piece; and lists of
    // a second, whose output does not fit the output buffer at once.
    const std::vector<int> listSizes[] = {{512, 400, 3000}, {48000}};
    for (const Recording &r : kRecordings) {
        for (const std::vector<int> &sizes : listSizes) {
            TempDir dir;
            const auto channels = static_cast<int>(r.input.mChannelsPerFrame);
            const double rate = r.input.mSampleRate;
            // Two seconds of a rising tone: no stretch repeats another, so swapped or dropped
            // lists change the output.
            const std::vector<float> signal =
                chirp(100, 6000, rate, 2 * static_cast<int>(rate), channels);
            std::vector<std::vector<short>> pieces;
            const std::string file = record(r, signal, sizes, dir.path() / "a.mp3", &pieces);
            const std::string expected = referenceEncode(
                {channels, static_cast<int>(rate), r.outputRate, r.bitRate, r.mode}, pieces);
            // A refused open yields an empty file, and an empty reference would equal it. This
            // check keeps such a pair from passing.
            ASSERT_GT(expected.size(), 1000u) << r.meaning;
            // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not the
            // binary contents.
            EXPECT_TRUE(file == expected)
                << r.meaning << ", lists of " << sizes[0] << " frames: " << file.size()
                << " bytes written, " << expected.size() << " expected";
        }
    }
}

// Splitting a list into two buffers must not change a byte of the file, which holds only if the
// buffers are taken in order and both are encoded.
TEST(CEncoderOutput, SeveralBuffersOfOneListAreEncodedInOrder) {
    TempDir dir;
    const Recording r = kRecordings[0];
    const std::vector<float> signal = chirp(100, 6000, 48000, 48000, 2);
    const std::string single = record(r, signal, {800}, dir.path() / "single.mp3");

    CEncoder encoder;
    encoder.SetInputFormat(r.input);
    encoder.SetMp3Params(2, 48000, 128, false);
    ASSERT_TRUE(encoder.OpenMp3File((dir.path() / "double.mp3").c_str()));
    // Counts samples, not frames: 1,600 samples are 800 stereo frames, the list size of the single
    // recording. The 96,000 samples make exactly 60 such lists, so the second buffer never reaches
    // past the end.
    for (size_t first = 0; first < signal.size(); first += 1600) {
        BufferListStorage list;
        // 400 frames of two 4-byte samples, 3,200 bytes; the second buffer starts 800 samples
        // further on, where this one ends.
        list.add(signal.data() + first, 400 * 2 * 4, 2);
        list.add(signal.data() + first + 800, 400 * 2 * 4, 2);
        encoder.EncodeBufferList(list.list());
    }
    encoder.CloseMp3File();
    EXPECT_TRUE(readFile(dir.path() / "double.mp3") == single);
}

// Reads the header of each frame rather than just the first, so a setting that changed partway
// through a recording would be noticed.
TEST(CEncoderOutput, EveryFrameIsMpeg1Layer3AsConfigured) {
    for (const Recording &r : kRecordings) {
        TempDir dir;
        const auto channels = static_cast<int>(r.input.mChannelsPerFrame);
        const double rate = r.input.mSampleRate;
        const std::string file = record(r, tone(1000, rate, static_cast<int>(rate), channels),
                                        {1024}, dir.path() / "a.mp3");
        const std::vector<FrameSpan> frames = splitFrames(file);
        // One second at 44.1 kHz is about 38 frames of 1,152 samples, so 30 leaves room while
        // still ruling out a nearly empty file.
        ASSERT_GT(frames.size(), 30u) << r.meaning;
        const FrameSpan &last = frames.back();
        // The last frame ends exactly at the end of the file, so no stray bytes or tag follow it.
        EXPECT_EQ(last.offset + last.length, file.size()) << r.meaning << ": only frames";
        for (const FrameSpan &span : frames) {
            const std::string f = file.substr(span.offset, span.length);
            // These are raw header fields: version 3 means MPEG-1 and layer 1 means Layer III.
            EXPECT_EQ(versionBits(f), 3) << r.meaning;
            EXPECT_EQ(layerBits(f), 1) << r.meaning;
            EXPECT_TRUE(noCrc(f)) << r.meaning;
            EXPECT_EQ(bitRateIndex(f), mpeg1BitRateIndex(r.bitRate)) << r.meaning;
            // In an MPEG-1 header index 0 stands for 44.1 kHz and 1 for 48 kHz, the two output
            // rates in the table.
            EXPECT_EQ(rateIndex(f), r.outputRate == 44100 ? 0 : 1) << r.meaning;
            // Mode 3 is mono and 1 is joint stereo. A stereo case must show joint stereo in all
            // its frames.
            EXPECT_EQ(modeBits(f), r.mode == MONO ? 3 : 1) << r.meaning;
            EXPECT_FALSE(copyrightBit(f)) << r.meaning;
            EXPECT_FALSE(originalBit(f)) << r.meaning;
            // LAME's info tag is a frame of its own carrying one of these two words. It holds no
            // recorded sound, so none may appear.
            EXPECT_EQ(f.find("Xing"), std::string::npos) << r.meaning;
            EXPECT_EQ(f.find("Info"), std::string::npos) << r.meaning;
        }
        EXPECT_NE(file.substr(0, 3), "ID3") << r.meaning;
        // An ID3v1 tag fills the last 128 bytes and starts with these letters. The frame count
        // checked above makes the file long enough for the subtraction.
        EXPECT_NE(file.substr(file.size() - 128, 3), "TAG") << r.meaning;

        const DecodedAudio decoded = decodeWithFfmpeg(dir.path() / "a.mp3");
        ASSERT_TRUE(decoded.ok) << r.meaning;
        // Matches a prefix only, so a decoder name such as mp3float passes too.
        EXPECT_EQ(decoded.codec.rfind("mp3", 0), 0u) << r.meaning << ": " << decoded.codec;
        EXPECT_EQ(decoded.sampleRate, r.outputRate) << r.meaning;
        EXPECT_EQ(decoded.channels, r.mode == MONO ? 1 : 2) << r.meaning;
        EXPECT_EQ(decoded.metadataEntries, 0) << r.meaning;
    }
}

// The decoded signal's lag behind the input, searched over a few frames.
int bestLag(const std::vector<float> &input, const std::vector<float> &decoded, int channels) {
    // Slides the decoded signal along the input and keeps the shift with the largest sum of
    // products. It needs a signal that does not repeat, such as a chirp; a steady tone would match
    // about equally well one period further on.
    int best = 0;
    double bestScore = -1e300;
    // Limited to the shorter signal, so that one bound serves both.
    const size_t frames = std::min(input.size(), decoded.size()) / channels;
    for (int lag = -1500; lag <= 1500; ++lag) {
        double score = 0;
        // The margin of 4,800 frames exceeds the largest shift of 1,500, which keeps j inside the
        // decoded signal. Taking each eighth frame saves time. With fewer than about 9,600 frames
        // nothing is summed and the result is -1500, which the caller's check for a positive lag
        // rejects.
        for (size_t i = 4800; i + 4800 < frames; i += 8) {
            const long j = static_cast<long>(i) + lag;
            score += input[i * channels] * decoded[static_cast<size_t>(j) * channels];
        }
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// The SNR of each 1,152-frame block of the input against the decoded file,
// lag frames later; the last block may be short.
std::vector<double> blockSnrs(const std::vector<float> &input, const std::vector<float> &decoded,
                              int lag) {
    std::vector<double> snrs;
    // Both signals are taken as stereo here.
    const size_t frames = input.size() / 2;
    // For 144,500 frames this makes 126 blocks: 125 full ones cover 144,000 frames and the last
    // holds 500.
    for (size_t start = 0; start < frames; start += 1152) {
        double signalPower = 0, noisePower = 0;
        for (size_t i = start; i < std::min(frames, start + 1152); ++i) {
            const size_t out = i + static_cast<size_t>(lag);
            for (int c = 0; c < 2; ++c) {
                const double x = input[i * 2 + c];
                // Frames past the end of the decoded signal count as silence. The whole input is
                // then noise, so a lost block scores 0 dB instead of being skipped.
                const double y = (out + 1) * 2 <= decoded.size() ? decoded[out * 2 + c] : 0.0;
                signalPower += x * x;
                noisePower += (y - x) * (y - x);
            }
        }
        // The floor avoids a division by zero for a perfect block. Noise at a hundredth of the
        // signal's power gives 20 dB.
        snrs.push_back(10 * std::log10(signalPower / std::max(noisePower, 1e-20)));
    }
    return snrs;
}

// Every frame the library makes is written: the first block of a recording
// and its end decode as well as the rest, and the file is no longer than
// the input and the encoder's delay.
TEST(CEncoderOutput, AChirpComesBackWholeFromItsFirstBlockToItsLast) {
    TempDir dir;
    const Recording r = kRecordings[0];
    const int frames = 3 * 48000 + 500; // ending inside a frame
    const std::vector<float> signal = chirp(100, 8000, 48000, frames, 2);
    record(r, signal, {512}, dir.path() / "a.mp3");
    const DecodedAudio decoded = decodeWithFfmpeg(dir.path() / "a.mp3");
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.channels, 2);
    const int lag = bestLag(signal, decoded.samples, 2);
    // blockSnrs casts the lag to an unsigned index, so it must be positive before it is passed on.
    ASSERT_GT(lag, 0);
    ASSERT_LT(lag, 2 * 1152) << "the encoder's delay";

    std::vector<double> snrs = blockSnrs(signal, decoded.samples, lag);
    const double first = snrs.front(), last = snrs.back();
    std::vector<double> sorted = snrs;
    // Works on a copy, because nth_element reorders its range while the first, last and per-block
    // checks need the blocks in time order.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    EXPECT_GT(median, 20.0);
    // 3 dB is about twice the noise power. Measuring against the median ties the check to this
    // recording's own quality rather than to a fixed level.
    EXPECT_GE(first, median - 3.0) << "first block " << first << " dB, median " << median;
    EXPECT_GE(last, median - 3.0) << "last block " << last << " dB, median " << median;
    for (size_t i = 0; i < snrs.size(); ++i)
        EXPECT_GE(snrs[i], 20.0) << "block " << i;

    // Decoded frames left once the delay is taken off. For 144,500 input frames the result has to
    // lie between 144,500 and 145,652.
    const long held = static_cast<long>(decoded.samples.size() / 2) - lag;
    EXPECT_GE(held, frames) << "all of the input is in the file";
    EXPECT_LE(held, frames + 1152) << "and at most a frame more";
}

// Frequency from the first and last rising zero crossings of channel 0.
double measuredFrequency(const std::vector<float> &samples, int channels, int rate) {
    const size_t frames = samples.size() / channels;
    double first = -1, last = -1;
    int crossings = 0;
    // Skips a tenth of a second at both ends, 4,410 frames at 44.1 kHz, where the encoder's delay
    // and the signal's edges would disturb the crossings.
    for (size_t i = static_cast<size_t>(rate / 10); i + 1 < frames - rate / 10; ++i) {
        const float a = samples[i * channels], b = samples[(i + 1) * channels];
        if (a < 0 && b >= 0) {
            // Places the crossing between two samples by a straight line: with a = -0.1 and b =
            // 0.3 it lies 0.25 of a sample after i.
            const double at = i + a / (a - b);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    // Between n crossings lie n - 1 periods. Fewer than two crossings measure no period and give
    // 0.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

// Samples written without a change of rate would play at 1000 × 44,100 / 48,000, about 919 Hz, far
// outside the tolerance.
TEST(CEncoderOutput, A48kHzInputEncodedAt44kHzKeepsItsPitch) {
    TempDir dir;
    const Recording r = kRecordings[1];
    record(r, tone(1000, 48000, 2 * 48000, 2), {512}, dir.path() / "a.mp3");
    const DecodedAudio decoded = decodeWithFfmpeg(dir.path() / "a.mp3");
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.sampleRate, 44100);
    const double frequency = measuredFrequency(decoded.samples, decoded.channels, 44100);
    EXPECT_NEAR(frequency, 1000.0, 5.0);
}

// A new input format given while a file is open (the recorder's input
// changed) leaves the running encoder's input alone: the buffers are
// converted to it, and the new format is the next recording's.
TEST(CEncoderOutput, AFormatGivenWhileAFileIsOpenIsConvertedToTheFilesFormat) {
    TempDir dir;
    CEncoder encoder;
    encoder.SetInputFormat(floatFormat(48000, 2));
    encoder.SetMp3Params(2, 48000, 128, false);
    ASSERT_TRUE(encoder.OpenMp3File((dir.path() / "a.mp3").c_str()));
    // Taken after the open, as the record that must stay the same while the file is open.
    const WaveFormatHeader opened = encoder.inputFormat();
    // Takes raw bytes so that the same lambda serves float and 16-bit input. The caller must pass
    // the channel count and sample size of the format set last.
    auto encode = [&](const void *data, size_t bytes, uint32_t channels, size_t sampleBytes) {
        // In lists of 256 frames, as the recorder passes them on.
        const size_t listBytes = 256 * channels * sampleBytes;
        const auto *at = static_cast<const uint8_t *>(data);
        for (size_t done = 0; done < bytes; done += listBytes) {
            // The last list may be short: 44,100 frames are 172 lists of 256 and one of 68.
            const AudioBufferList list = oneBufferList(
                at + done, static_cast<uint32_t>(std::min(listBytes, bytes - done)), channels);
            encoder.EncodeBufferList(&list);
        }
    };
    const std::vector<float> stereo = tone(1000, 48000, 48000, 2);
    encode(stereo.data(), stereo.size() * 4, 2, 4);

    encoder.SetInputFormat(int16Format(32000, 1));
    // The record still describes the format the file was opened with, although buffers now arrive
    // in another one.
    EXPECT_EQ(encoder.inputFormat().samplesPerSecond, opened.samplesPerSecond);
    EXPECT_EQ(encoder.inputFormat().channels, opened.channels);
    const std::vector<short> mono16 = toInt16(tone(1000, 32000, 32000, 1));
    encode(mono16.data(), mono16.size() * 2, 1, 2);

    // Six channels can be converted to the file's two, though such a format could not open a file
    // itself.
    encoder.SetInputFormat(floatFormat(44100, 6)); // more channels than a file takes
    const std::vector<float> six = tone(1000, 44100, 44100, 6);
    encode(six.data(), six.size() * 4, 6, 4);
    encoder.SetInputFormat(floatFormat(44100, 1));
    const std::vector<float> mono = tone(1000, 44100, 44100, 1);
    encode(mono.data(), mono.size() * 4, 1, 4);
    encoder.CloseMp3File();
    // The format given last takes effect at the close, not the 48 kHz stereo the file was opened
    // with.
    EXPECT_EQ(encoder.inputFormat().samplesPerSecond, 44100u) << "the next recording's input";
    EXPECT_EQ(encoder.inputFormat().channels, 1);

    const DecodedAudio decoded = decodeWithFfmpeg(dir.path() / "a.mp3");
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.decodeErrors, 0);
    ASSERT_EQ(decoded.sampleRate, 48000);
    ASSERT_EQ(decoded.channels, 2);
    const size_t frames = decoded.samples.size() / 2;
    // Four inputs of one second each. Without conversion the 32,000 frames of the second would
    // last only two thirds of a second at 48 kHz.
    EXPECT_NEAR(static_cast<double>(frames) / 48000, 4.0, 0.1) << "every part at its length";
    // Each window of half a second starts a quarter of a second into its part, which keeps it
    // clear of the seams between formats. Unconverted 32 kHz input would sound at 1,500 Hz.
    for (double second : {0.25, 1.25, 2.25, 3.25})
        EXPECT_NEAR(testing_support::strongestFrequency(decoded.samples, 2, 48000, 800, 1200, 0.5,
                                                        static_cast<size_t>(second * 48000), 24000),
                    1000.0, 5.0)
            << "second " << second;
}

} // namespace
