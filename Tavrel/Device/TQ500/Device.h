#pragma once

// The capture engine behind one attached TQ500: a reference-counted object
// that owns the device frame ring, which the video parser fills and the
// consumer reads, and the buffer in which the audio parser gathers
// 400-frame blocks for the engine's hook, and that runs capture sessions
// on threads of its own. startPlayback starts a run thread that opens and
// configures the USB device, brings up the chip stack, runs one
// isochronous reader for video and one for audio until both have ended,
// and takes everything down again; stopPlayback ends the readers and waits
// for the run thread.
//
// The owner creates it with new (every field starts as below), calls init()
// once, which gives it the first reference, and ends it with release(); the
// run thread and each reader hold a reference of their own, so the object
// is freed when the last of them lets go.

#include "Platform/usb/io_return.h"
#include "Tavrel/Device/TQ500/AudioHook.h"
#include "Tavrel/Device/TQ500/HookSlot.h"
#include "Tavrel/Device/TQ500/PictureHook.h"
#include "Tavrel/Device/TQ500/hw.h"
#include "Tavrel/Device/TQ500/standards.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

class Varnel;

// Called once per session when the device has gone away (a reader ended
// with kIOReturnNoDevice, or the USB host reported it left), with the
// Device as `device`, on the reader's thread or the host's. It must not
// block and must not call stopPlayback.
using DisconnectHook = void (*)(void *ctx, void *device);
using DisconnectHookSlot = HookSlot<void *>;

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
    // A bus microframe, in the packets' time stamps (microseconds), and the
    // audio frames the device sends in one (48,000 Hz).
    static constexpr uint64_t kMicroframeMicroseconds = 125;
    static constexpr int64_t kAudioFramesPerMicroframe = 6;

    Device() = default;
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    // Takes the first reference and one to the USB device (which may be
    // null: a Device without a device parses and publishes but cannot run
    // a session), and creates the frame ring (four black frames) and the
    // line and audio buffers. Logs "device init status"; false, after a
    // location line, when memory runs out.
    virtual bool init(UsbDeviceRef device = nullptr);
    // Called by release() when the count reaches zero: frees everything and
    // deletes the object, unless a session is still wanted ("Warning:
    // thread still running" in the log; the object then stays).
    virtual void _free();

    // Any thread.
    void retain();
    void release();

    // Starts a session unless one is wanted or its run thread is still
    // active. Any thread; returns 0.
    int startPlayback();
    // Ends the session's readers and returns once no run thread is active.
    // Any thread but the session's own; returns 0.
    int stopPlayback();
    // 0 composite, 1 S-Video, for the next session's bring-up; any other
    // format is kIOReturnInvalid and changes nothing.
    int setFormat(int format);
    // How the latest session ended: false while one is starting or running,
    // and before the first; true once it has ended, with its final status:
    // the failing step's when it could not be opened or set up
    // (kIOReturnExclusiveAccess while another program holds the device),
    // else the first reader failure while it was wanted (kIOReturnNoDevice
    // when the device went away, the lost packets' status when a whole
    // second came with nothing usable), else kIOReturnSuccess (stopped).
    // The status is kept until the next session starts.
    bool sessionEnded(IOReturn *status) const;
    // A session is wanted or its run thread has not ended yet.
    bool sessionActive();
    // Sets the disconnect hook; once it returns, no call of the previous
    // one is running. From the hook itself it is refused (and logged).
    void setDisconnectHook(DisconnectHook fn, void *ctx);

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
    // running. Returns 0; from the hook itself it is refused with
    // kIOReturnNotPermitted (and a log line), as it would wait for itself.
    int setAudioHook(AudioHook fn, void *ctx);
    // Sets the engine's picture hook, called by the video reader with every
    // picture it completes, as the frame is handed over; the same rules.
    int setPictureHook(PictureHook fn, void *ctx);

    // A capture position that is not known.
    static constexpr uint64_t kNoCapturePosition = RKPicture::kUnknownPosition;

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
    int frames_pending = 0; // frames completed since the last publication
    // Video reader only: the capture position of the picture buf_fill is
    // receiving (the picture hook's RKPicture::capturePosition).
    uint64_t fill_capture_position = kNoCapturePosition;
    // The engine's picture hook, called with this object as its device.
    PictureHookSlot picture_hook;
    unsigned char *line_buf = nullptr; // the kept part of the current line

    // Audio gathering (packet_parse_audio), audio reader only: audio_count of
    // the 800 samples of audio_buf are filled. Sound lost on the way (a bus
    // gap, a resynchronisation) is delivered as silence in its place.
    short *audio_buf = nullptr;
    int audio_count = 0;
    // Samples handed to the hook in this session (audio reader only).
    uint64_t audio_samples_delivered = 0;
    // Where the session's sound stands in bus time (the packets' time
    // stamps, in microseconds), so that a picture's capture position
    // follows from the time of the packet in which it begins, whichever
    // reader runs ahead: after every packet the audio reader stores 125 x
    // the audio frames gathered (delivered and in audio_buf) less 6 for
    // every 125 microseconds up to the packet's stamp (the end of its bus
    // slot), so that the sound captured by time t is (origin + 6 t) / 125.
    // kNoAudioOrigin until the session's first packet.
    static constexpr int64_t kNoAudioOrigin = INT64_MIN;
    std::atomic<int64_t> audio_bus_origin{kNoAudioOrigin};
    // Audio reader only: the time stamp of the last audio packet parsed
    // (kNoStamp before the session's first), and the samples of silence
    // owed for sound lost on the way.
    static constexpr uint64_t kNoStamp = UINT64_MAX;
    uint64_t audio_last_stamp = kNoStamp;
    uint64_t audio_silence_owed = 0;
    // The engine's hook, called with this object as its device.
    AudioHookSlot hook;

    // Guards _refcount.
    std::mutex refcount_lock;
    int _refcount = 0;

    // The device, held from init to _free; opened by the run thread for the
    // length of a session.
    UsbDeviceRef usb_device;
    // The opened video interface, set by the run thread while the readers
    // run, else null. The run thread holds it.
    std::atomic<platform::UsbInterface *> video_interface{nullptr};

    // Held by the run thread from its first to its last step.
    std::mutex run_lock;
    // Readers of this session that have ended, under done_lock; the run
    // thread waits on done_cond for two.
    std::mutex done_lock;
    std::condition_variable done_cond;
    int readers_done = 0;
    // running: a session is wanted, under flag_lock. Set by startPlayback,
    // cleared only by stopPlayback, so a session that ended by itself keeps
    // it set. session_stop asks the readers' packet waits to end promptly;
    // it is replaced, under flag_lock, for each session.
    std::mutex flag_lock;
    bool running = false;
    std::stop_source session_stop;
    // No run thread is active; read under run_lock or on its own.
    std::atomic<bool> finished{true};

    // Video input for the next session: 2 composite, 0 S-Video.
    std::atomic<int> input{2};
    // The standard the session runs with: written by the run thread at
    // bring-up and by the video reader afterwards, read by getFrame.
    std::atomic<KS_AnalogVideoStandard> standard{KS_AnalogVideo_None};
    // The session's video decoder while the readers run, else null.
    std::atomic<Varnel *> decoder{nullptr};

    // The final status of the latest session (see sessionEnded): written by
    // its threads before finished is set.
    std::atomic<IOReturn> session_status{kIOReturnSuccess};
    std::atomic<bool> session_started{false};
    // Whether the latest session's disconnect has been reported.
    std::atomic<bool> disconnect_reported{false};
    DisconnectHookSlot disconnect_hook;

    // What each reader of the latest session met on the bus: packets lost
    // on the way (passed over), and gaps, where the bus ran on without the
    // reader (a list refused as too old, or packets reported too old); the
    // reader resynchronises after each gap. Written by the reader, read by
    // any thread; cleared as a session starts.
    struct StreamCounts {
        std::atomic<uint64_t> lost_packets{0};
        std::atomic<uint64_t> gaps{0};
    };
    StreamCounts video_counts;
    StreamCounts audio_counts;
    // Whether the latest session has reported a second with nothing usable.
    std::atomic<bool> nothing_usable_reported{false};

    // The session's threads: a failure of theirs while the session is
    // wanted becomes its final status; the device's departure is reported
    // to the disconnect hook once per session.
    void noteSessionFailure(IOReturn status);
    void reportDisconnect();
    // A reader ("video", "audio") has had a whole second of packets lost
    // with `status` and nothing usable: the first time in a session it is
    // logged and becomes the session's failure, although the reader reads on.
    void reportNothingUsable(const char *reader, IOReturn status);

protected:
    virtual ~Device() = default;

private:
    IOReturn createBuffers();
    void freeBuffers();
};

// The session's threads. Each holds a reference to the device for its
// lifetime; `stop` is the session's stop token.
void thread_run(Device *device, std::stop_token stop);
void thread_read_video(Device *device, std::stop_token stop);
void thread_read_audio(Device *device, std::stop_token stop);
// Whether the session is still wanted (running, under flag_lock).
bool device_run(Device *device);
// A picture of the ring as getFrame publishes it, written into 480 rows
// `bytesPerRow` (at least 1,280) apart at `dst`, which may be `frame`
// itself: each of the standard's rows but its last becomes the average of
// itself and the row below, then the standard's rows are scaled to 480.
void finish_picture(const unsigned char *frame, KS_AnalogVideoStandard standard, unsigned char *dst,
                    size_t bytesPerRow);
