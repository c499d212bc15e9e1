// An hour of 48 kHz stereo float through CEncoder at 128 kbit/s, against the
// same encode done with libmp3lame directly: the same 16-bit conversion, the
// same pieces of at most 1,152 frames, the output written to a file.

#include "Sondel/CEncoder.h"
#include "bench/ratio.h"

#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 3600;
constexpr int kListFrames = 512;          // a device-sized buffer list
// 480,000 frames hold 937 whole lists of 512; the 256 frames left over are never passed on.
constexpr int kSignalFrames = 10 * kRate; // looped for the whole hour

// Built on the first call and then shared, so both benchmarks encode identical samples.
const std::vector<float> &signal() {
    static const std::vector<float> samples = [] {
        std::vector<float> s(2 * static_cast<size_t>(kSignalFrames));
        for (int i = 0; i < kSignalFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            // The left channel sweeps: the phase grows with t squared, so the frequency is 220 +
            // 400t, from 220 Hz up to 4,220 Hz at ten seconds. The peaks of 0.4 and 0.3 stay clear
            // of clipping in the 16-bit conversion.
            s[2 * i] = static_cast<float>(0.4 * std::sin(2 * M_PI * (220 + 200 * t) * t));
            s[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 1000 * t));
        }
        return s;
    }();
    return samples;
}

std::string scratchPath(const char *name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

template <typename EncodeList> void runHour(EncodeList &&encodeList) {
    const std::vector<float> &samples = signal();
    // 3,600 x 48,000 / 512 = 337,500 lists, with no remainder.
    const long long lists = static_cast<long long>(kSeconds) * kRate / kListFrames;
    int offset = 0;
    for (long long i = 0; i < lists; ++i) {
        // Starts over before a list would run past the end of the signal, so each pointer handed
        // out has 512 readable frames.
        if (offset + kListFrames > kSignalFrames)
            offset = 0;
        encodeList(samples.data() + 2 * static_cast<size_t>(offset));
        offset += kListFrames;
    }
}

void setRealTimeCounter(benchmark::State &state) {
    // The seconds of sound per iteration over the time measured: an hour encoded in 36 s shows as
    // 100.
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CEncoderHour(benchmark::State &state) {
    const std::string path = scratchPath("cencoder_bench.mp3");
    for (auto _ : state) {
        std::filesystem::remove(path);
        CEncoder encoder;
        AudioStreamBasicDescription format;
        format.mSampleRate = kRate;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
        // Two interleaved channels of 32 bits make 8 bytes a frame; the buffer size in the list
        // below relies on it.
        format.mBytesPerFrame = 8;
        format.mChannelsPerFrame = 2;
        format.mBitsPerChannel = 32;
        encoder.SetInputFormat(format);
        encoder.SetMp3Params(2, kRate, 128, false);
        if (!encoder.OpenMp3File(path.c_str())) {
            // SkipWithError only marks the run as failed, so the loop has to be left explicitly.
            state.SkipWithError("cannot open the MP3 file");
            break;
        }
        runHour([&](const float *data) {
            AudioBufferList list;
            list.mNumberBuffers = 1;
            // 512 frames x 8 bytes = 4,096 bytes. The cast only satisfies the field's type: the
            // samples are shared by every pass and must not be written to.
            list.mBuffers[0] = {2, kListFrames * 8, const_cast<float *>(data)};
            encoder.EncodeBufferList(&list);
        });
        // Closed inside the timed loop, as the flush and fclose are in the reference.
        encoder.CloseMp3File();
    }
    std::filesystem::remove(path);
    setRealTimeCounter(state);
}

void BM_LameDirectHour(benchmark::State &state) {
    const std::string path = scratchPath("lame_direct_bench.mp3");
    std::vector<short> pcm(2 * kListFrames);
    // Ample for LAME's worst case of 1.25 x samples + 7,200 bytes: 7,840 for 512 frames.
    std::vector<unsigned char> out(16384);
    for (auto _ : state) {
        std::FILE *file = std::fopen(path.c_str(), "wb");
        lame_t lame = lame_init();
        lame_set_num_channels(lame, 2);
        lame_set_in_samplerate(lame, kRate);
        lame_set_out_samplerate(lame, kRate);
        lame_set_brate(lame, 128);
        lame_set_VBR(lame, vbr_off);
        // With no tag frame at the start, nothing has to be rewritten there once the encode ends.
        lame_set_bWriteVbrTag(lame, 0);
        lame_set_mode(lame, JOINT_STEREO);
        lame_set_quality(lame, 5);
        // Applies the settings above, so it has to follow them and precede the first encode call.
        lame_init_params(lame);
        runHour([&](const float *data) {
            // This call counts single samples (1,024), the encode call below frames per channel
            // (512).
            src_float_to_short_array(data, pcm.data(), 2 * kListFrames);
            const int bytes =
                lame_encode_buffer_interleaved(lame, pcm.data(), kListFrames, out.data(), 16384);
            std::fwrite(out.data(), 1, static_cast<size_t>(bytes), file);
        });
        // LAME holds samples back until it has enough for a frame; without the flush the end of
        // the sound would be missing from the file.
        const int bytes = lame_encode_flush(lame, out.data(), 16384);
        std::fwrite(out.data(), 1, static_cast<size_t>(bytes), file);
        lame_close(lame);
        std::fclose(file);
    }
    std::filesystem::remove(path);
    setRealTimeCounter(state);
}

BENCHMARK(BM_CEncoderHour)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LameDirectHour)->Iterations(1)->Unit(benchmark::kSecond);
// The names must match the reported ones, "/iterations:1" included; a pair whose name is not found
// is left out of the ratio table.
SUITE_BENCH_RATIO("BM_CEncoderHour/iterations:1", "BM_LameDirectHour/iterations:1");

} // namespace
