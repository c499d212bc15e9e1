#pragma once

// Monitoring on a timeline of its own: captured audio pushed into a pipe
// block by block at the capture rate, and a virtual output device on a clock
// of its own (late, drifting) pulling from it. Every input frame carries its
// own number, so the output tells which frame it plays: how far behind the
// capture it is, and whether any sound was dropped or padded with silence.
// Header only; any pipe with receiveInputBufferList and
// requestOutputBufferList.

#include "Platform/audio/virtual_audio_hardware.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace testing_support {

struct MonitoringRunSettings {
    double inputRate = 48000.0;
    uint32_t chunkFrames = 400; // as the TQ500 delivers them
    double outputRate = 44100.0;
    uint32_t outputFrames = 441; // about 10 ms, as the audio layer asks for
    double outputStartDelay = 1.0;
    double outputDrift = -0.012; // 1.2 % slow
    double seconds = 60.0;       // of capture
    double inputJitter = 0.0;    // each block comes up to this many seconds late
};

struct MonitoringSample {
    double seconds; // capture time of the output cycle
    double latency; // seconds of capture not yet played
};

struct MonitoringRun {
    std::vector<MonitoringSample> samples; // one per output cycle that played sound
    int64_t jumps = 0;                     // frames that skip captured sound, or step back
    int64_t silentFrames = 0;              // frames of silence after the first sound
    double lastSilence = -1.0;             // capture time of the last of them
};

namespace monitoring_detail {

// Frame i is sent as (i + 1) split into a low and a high part that floats
// hold exactly, so that silence reads as 0 and a linear interpolation
// between neighbours reads as the fractional frame number: between frames
// of one high part only the low part moves; across a step of the high part
// the low part falls from its top to 0 and the high part's fraction is the
// position (read from the high part alone, which keeps it exact).
inline constexpr int64_t kLowPart = 65536;

inline void encodeFrame(int64_t i, float *frame) {
    frame[0] = static_cast<float>((i + 1) % kLowPart);
    frame[1] = static_cast<float>((i + 1) / kLowPart);
}

inline double decodeFrame(const float *frame) {
    const double high = frame[1];
    const double whole = std::floor(high);
    if (high == whole)
        return static_cast<double>(frame[0]) + kLowPart * whole - 1.0;
    return kLowPart * whole + (kLowPart - 1) + (high - whole) - 1.0;
}

template <typename Pipe> struct Context {
    Pipe *pipe = nullptr;
    double step = 1.0; // captured frames per output frame, nominally
    int64_t pushed = 0;
    double now = 0.0;
    double inputRate = 48000.0;
    bool sounding = false;
    double previous = 0.0;
    MonitoringRun run;
};

template <typename Pipe>
void outputProc(platform::AudioDeviceID, const AudioBufferList *, const AudioTimeStamp *,
                AudioBufferList *output, const AudioTimeStamp *, void *clientData) {
    auto &c = *static_cast<Context<Pipe> *>(clientData);
    c.pipe->requestOutputBufferList(output);
    const AudioBuffer &buffer = output->mBuffers[0];
    const auto *frames = static_cast<const float *>(buffer.mData);
    const size_t count = buffer.mDataByteSize / 8;
    for (size_t f = 0; f < count; ++f) {
        const float *frame = frames + 2 * f;
        if (frame[0] == 0.0f && frame[1] == 0.0f) {
            if (c.sounding) {
                ++c.run.silentFrames;
                c.run.lastSilence = c.now;
            }
            continue;
        }
        const double playing = decodeFrame(frame);
        if (c.sounding) {
            const double step = playing - c.previous;
            c.run.jumps += step < 0.0 || step > 1.5 * c.step ? 1 : 0;
        }
        c.sounding = true;
        c.previous = playing;
    }
    if (c.sounding)
        c.run.samples.push_back(
            {c.now, (static_cast<double>(c.pushed) - 1.0 - c.previous) / c.inputRate});
}

} // namespace monitoring_detail

template <typename Pipe> MonitoringRun runMonitoring(Pipe &pipe, const MonitoringRunSettings &s) {
    using namespace monitoring_detail;
    platform::VirtualAudioHardware hardware;
    platform::VirtualDeviceSettings output;
    output.name = output.uid = "drifting output";
    output.direction = platform::AudioDirection::Output;
    output.sampleRate = s.outputRate;
    output.bufferFrameSizeRange = {static_cast<double>(s.outputFrames),
                                   static_cast<double>(s.outputFrames)};
    output.startDelay = s.outputStartDelay;
    output.clockDrift = s.outputDrift;
    const platform::AudioDeviceID device = hardware.addDevice(output);

    Context<Pipe> context;
    context.pipe = &pipe;
    context.step = s.inputRate / s.outputRate;
    context.inputRate = s.inputRate;
    platform::AudioDeviceIOProcID proc = 0;
    hardware.createIOProcID(device, &outputProc<Pipe>, &context, proc);
    hardware.startDevice(device, proc); // the capture starts at the same time

    std::mt19937 random(24);
    std::uniform_real_distribution<double> lateness(0.0, s.inputJitter);
    std::vector<float> chunk(2 * static_cast<size_t>(s.chunkFrames));
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {2, static_cast<uint32_t>(chunk.size() * 4), chunk.data()};
    const auto chunks = static_cast<int64_t>(s.seconds * s.inputRate / s.chunkFrames);
    double delivered = 0.0;
    for (int64_t k = 0; k < chunks; ++k) {
        // Late blocks come in order: a late one holds up those behind it.
        delivered = std::max(delivered, static_cast<double>(k) * s.chunkFrames / s.inputRate +
                                            (s.inputJitter > 0.0 ? lateness(random) : 0.0));
        context.now = delivered;
        hardware.runIOCyclesUntil(device, delivered);
        for (uint32_t f = 0; f < s.chunkFrames; ++f)
            encodeFrame(context.pushed + f, chunk.data() + 2 * f);
        pipe.receiveInputBufferList(&list);
        context.pushed += s.chunkFrames;
    }
    hardware.stopDevice(device, proc);
    hardware.destroyIOProcID(device, proc);
    return std::move(context.run);
}

} // namespace testing_support
