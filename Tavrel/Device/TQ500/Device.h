#pragma once

// The capture engine behind one attached TQ500. It owns the device frame
// ring that the video parser fills and the consumer reads, and the buffer in
// which the audio parser gathers 400-frame blocks for the engine's hook.
//
// The owner creates it with new (every field starts as below), calls init()
// once and ends it with _free(), which deletes it.

#include "Platform/usb/io_return.h"
#include "Tavrel/Device/TQ500/AudioHook.h"
#include "Tavrel/Device/TQ500/standards.h"

#include <atomic>
#include <mutex>

class Device {
public:
    // Frame format, the same for every standard: 640 x 480 pixels of 2 bytes
    // in Cb Y0 Cr Y1 order, rows without gaps, row 0 at the top.
    static constexpr unsigned long kFrameWidth = 640;
    static constexpr unsigned long kFrameHeight = 480;
    static constexpr unsigned long kFrameRowBytes = kFrameWidth * 2;
    static constexpr unsigned long kFrameBytes = kFrameRowBytes * kFrameHeight;
    static constexpr unsigned long kFrameCount = 4;
    // The part of a 1,440-byte video line that the parser keeps (bytes 16 to
    // 1423 after the code byte).
    static constexpr unsigned long kLineBufBytes = 1408;
    // One audio block: 400 frames of interleaved stereo.
    static constexpr unsigned long kAudioBlockFrames = 400;
    static constexpr unsigned long kAudioChannels = 2;
    static constexpr unsigned long kAudioBufSamples = kAudioBlockFrames * kAudioChannels;

    Device() = default;
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    // Creates the frame ring (four black frames) and the line and audio
    // buffers. False, after a location line and "device init status" in the
    // log, when memory runs out.
    virtual bool init();
    // Frees the buffers and deletes the object.
    virtual void _free();

    // 640 and 480; either pointer may be null. Returns 0.
    int getResolution(unsigned long *x, unsigned long *y);
    // The ring's base, 614400 and 4; all three pointers are required. Buffer n
    // starts at base + n x 614,400. Returns 0.
    int getBufs(unsigned char **bufs, unsigned long *size, unsigned long *count);
    // Publishes the newest completed frame, if one came since the last call,
    // and stores (when index is not null) the number of the buffer now on
    // display. That buffer stays unchanged until the next-but-one call.
    // Consumer's thread. Returns 0.
    int getFrame(unsigned long *index);
    // Sets the engine's hook; once it returns, no call of the previous hook is
    // running. Must not be called from the hook itself. Returns 0.
    int setAudioHook(AudioHook fn, void *ctx);

    // Video parser state (packet_parse_video): written by the video reader
    // only. pstate: -1 waiting for 0xFF, -2 and -3 for the two 0x00, -4 for
    // the code byte, 0 to 1439 the position inside a line. pcode: the last code
    // byte. pline: the frame row of the next line of the field, before the
    // field offset; always even.
    int pstate = -1;
    unsigned int pcode = 0;
    int pline = 0;

    // Guards the five ring pointers and frames_pending. The parser writes the
    // rows of buf_fill without it (no other code touches that buffer); only
    // getFrame writes buf_complete, under the lock.
    std::mutex frame_lock;
    unsigned char *buf_base = nullptr; // 4 x 614,400 bytes
    unsigned char *buf_spare = nullptr;
    unsigned char *buf_display = nullptr;
    unsigned char *buf_complete = nullptr;
    unsigned char *buf_fill = nullptr;
    int frames_pending = 0;            // frames completed since the last publication
    unsigned char *line_buf = nullptr; // the kept part of the current line

    // Audio gathering (packet_parse_audio), audio reader only: audio_count of
    // the 800 samples of audio_buf are filled.
    short *audio_buf = nullptr;
    int audio_count = 0;
    // The engine's hook, called with this object as its device.
    AudioHookSlot hook;

    // The standard the session runs with: written by the session's threads,
    // read by getFrame.
    std::atomic<KS_AnalogVideoStandard> standard{KS_AnalogVideo_None};

protected:
    virtual ~Device() = default;

private:
    IOReturn createBuffers();
    void freeBuffers();
};
