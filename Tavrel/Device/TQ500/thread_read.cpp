// The two isochronous readers of a capture session. Each owns two frame
// lists of 256 packets on its pipe: it processes one list's packets as they
// complete while the other is queued, and queues each again as soon as it
// has been processed, resynchronising with the bus frame number whenever
// the frame number is 0 (at the start, after a read refused as too old,
// after a change of standard). Packets the host reports too old follow a
// gap in the stream: the reader resynchronises its parser at the first of
// them. Gaps and lost packets are counted per reader.

#include "Tavrel/Device/TQ500/Device.h"

#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Device/TQ500/chip_stack.h"
#include "Tavrel/Device/TQ500/io_strerror.h"
#include "Tavrel/Device/TQ500/packet_parse.h"
#include "Tavrel/Device/TQ500/thread_priority.h"

#include <cassert>

using platform::IsocFrame;

namespace {

constexpr unsigned kPacketsPerList = 256;
constexpr unsigned char kVideoAlternate = 3;
constexpr unsigned char kAudioInterfaceIndex = 2;
constexpr unsigned short kAudioAlternate = 1;
// The video reader's first list starts this many bus frames (plus one
// list) after the bus frame it read.
constexpr unsigned long long kVideoResyncMargin = 100;
// Passes between two standard checks, minus one (about 3.3 s).
constexpr int kStandardCheckPasses = 100;
// Packets of a second of the bus: one a microframe.
constexpr unsigned kPacketsPerSecond = 8000;

bool packet_lost(IOReturn status) {
    return status == kIOUSBNotSent1Err || status == kIOUSBNotSent2Err;
}

// Packets a reader passes over: not filled (every packet of a list the host
// refused as too old is marked so), or lost on the bus or damaged
// (kIOUSBNotSent1Err, kIOUSBNotSent2Err), which is routine on a real bus.
bool packet_tolerated(IOReturn status) {
    switch (status) {
    case kIOReturnInvalid:
    case kIOReturnIsoTooOld:
    case kIOUSBNotSent1Err:
    case kIOUSBNotSent2Err:
        return true;
    default:
        return false;
    }
}

// A reader's two frame lists on its pipe, made and destroyed on the
// reader's thread.
class FrameLists {
public:
    FrameLists(platform::UsbInterface *interface, unsigned char pipe)
        : mInterface(interface), mPipe(pipe) {}
    ~FrameLists() { destroy(); }
    FrameLists(const FrameLists &) = delete;
    FrameLists &operator=(const FrameLists &) = delete;

    // logSizes: "max packet size = %d" after each list (the video reader).
    IOReturn create(bool logSizes) {
        for (int k = 0; k < 2; ++k) {
            const IOReturn status = usbi_framelist_create(mInterface, mPipe, kPacketsPerList,
                                                          &frames[k], &packets[k], &sources[k]);
            if (status != kIOReturnSuccess)
                return status;
            if (logSizes)
                alogf("max packet size = %d", frames[k][0].frReqCount);
        }
        return kIOReturnSuccess;
    }

    void destroy() {
        for (int k = 0; k < 2; ++k)
            usbi_framelist_destroy(mInterface, &frames[k], &packets[k], kPacketsPerList,
                                   &sources[k]);
    }

    IsocFrame *frames[2] = {};
    unsigned char *packets[2] = {};
    RunLoopSourceRef sources[2];

private:
    platform::UsbInterface *mInterface;
    unsigned char mPipe;
};

// What a reader parses with, and what it keeps.
struct Reader {
    const char *name; // "video", "audio"
    IOReturn (*parse)(Device *, const IsocFrame *, const unsigned char *);
    unsigned long long margin; // bus frames added to the one read at a resynchronisation
    Device::StreamCounts &counts;
};

// The read cycle, while the session is wanted. beforePass(frame) runs at
// the start of each pass and may zero the frame number to resynchronise;
// resync(device) runs when the reader has read the bus frame number, and
// at a gap the host reports in the middle of a list. A packet status other
// than success, a short packet or a tolerated one ends the cycle with it.
template <typename BeforePass, typename Resync>
IOReturn read_lists(Device *device, const Reader &reader, platform::UsbInterface *interface,
                    unsigned char pipe, FrameLists &lists, const std::stop_token &stop,
                    BeforePass beforePass, Resync resync) {
    int k = 0;
    unsigned long long frame = 0;
    bool inGap = false;   // the last packet was reported too old
    unsigned lostRun = 0; // packets lost since the last usable one
    while (device_run(device)) {
        beforePass(frame);
        IsocFrame *frames = lists.frames[k];
        unsigned char *data = lists.packets[k];
        size_t offset = 0; // packet j sits after the requested counts of 0 to j - 1
        for (unsigned j = 0; j < kPacketsPerList; ++j) {
            const IsocFrame *packet = usb_frame_wait(&frames[j], stop);
            const IOReturn status = reader.parse(device, packet, data + offset);
            offset += packet->frReqCount;
            if (status == kIOReturnIsoTooOld) {
                if (!inGap) { // the bus ran on without this reader
                    inGap = true;
                    alogf("dropping packets");
                    ++reader.counts.gaps;
                    resync(device);
                }
                continue;
            }
            inGap = false;
            if (status == kIOReturnSuccess) {
                lostRun = 0;
            } else if (packet_lost(status)) {
                ++reader.counts.lost_packets;
                if (++lostRun == kPacketsPerSecond)
                    device->reportNothingUsable(reader.name, status);
            } else if (!packet_tolerated(status)) {
                ALOG_LOCATION();
                return status;
            }
        }
        if (frame == 0) {
            if (const IOReturn status = usbi_get_bus_frame_number(interface, &frame)) {
                ALOG_LOCATION();
                return status;
            }
            resync(device);
            frame += reader.margin;
        }
        if (const IOReturn status =
                usbi_pipe_read(interface, pipe, frames, data, kPacketsPerList, &frame)) {
            ALOG_LOCATION();
            return status;
        }
        if (frame == 0) // refused as too old: the next pass resynchronises
            ++reader.counts.gaps;
        k = 1 - k;
    }
    return kIOReturnSuccess;
}

// A reader's last steps: its status goes to the session, it counts itself
// as ended and lets go of the device.
void finish_reader(Device *device, IOReturn status) {
    if (status == kIOReturnNoDevice)
        device->reportDisconnect();
    device->noteSessionFailure(status);
    {
        std::lock_guard<std::mutex> done(device->done_lock);
        ++device->readers_done;
    }
    device->done_cond.notify_all();
    device->release();
}

} // namespace

void thread_read_video(Device *device, std::stop_token stop) {
    platform::UsbInterface *interface = device->video_interface.load();
    assert(interface && "interface");
    device->retain();
    IOReturn status;
    {
        uint32_t bandwidth = 0;
        status = interface->getBandwidthAvailable(&bandwidth);
        alogf("bandwidth available %s, %ld", io_status_name(status), static_cast<long>(bandwidth));

        unsigned char direction = platform::kUsbIn, type = platform::kUsbIsochronous;
        unsigned char interval = 0, pipe = 0;
        unsigned short maxPacket = 1;
        status = usbi_set_alt_interface(interface, kVideoAlternate);
        if (status == kIOReturnSuccess)
            status = usbi_pipe_search(interface, &direction, &type, &maxPacket, &interval, &pipe);
        FrameLists lists(interface, pipe);
        if (status == kIOReturnSuccess)
            status = lists.create(true);
        if (status != kIOReturnSuccess) {
            ALOG_LOCATION();
        } else {
            thread_raise_priority();
            int checks = 0;
            const auto standardCheck = [device, &checks](unsigned long long &frame) {
                if (checks <= kStandardCheckPasses) {
                    ++checks;
                    return;
                }
                Varnel *decoder = device->decoder.load();
                if (!decoder)
                    return;
                checks = 0;
                const KS_AnalogVideoStandard detected =
                    standard_normalized(chip_stack_detected_standard(decoder));
                if (detected != device->standard.load()) {
                    device->standard = detected;
                    chip_stack_set_standard_mode(decoder, standard_mode(detected));
                    frame = 0;
                }
            };
            const auto resetParser = [](Device *d) {
                d->pstate = -1;
                d->pcode = 0;
                d->pline = 0;
                d->fill_capture_position = Device::kNoCapturePosition; // its start was lost
            };
            const Reader reader{"video", packet_parse_video, kVideoResyncMargin,
                                device->video_counts};
            status = read_lists(device, reader, interface, pipe, lists, stop, standardCheck,
                                resetParser);
        }
        thread_normal_priority();
        alogf("video thread ending %s\n", io_status_name(status));
    }
    finish_reader(device, status);
}

void thread_read_audio(Device *device, std::stop_token stop) {
    device->retain();
    IOReturn status;
    {
        UsbInterfaceRef interface;
        unsigned char pipe = 0;
        status = usbd_find_pipe(device->usb_device.get(), kAudioInterfaceIndex, kAudioAlternate,
                                platform::kUsbIsochronous, platform::kUsbIn, &interface, &pipe);
        FrameLists lists(interface.get(), pipe);
        if (status == kIOReturnSuccess)
            status = lists.create(false);
        if (status != kIOReturnSuccess) {
            ALOG_LOCATION();
        } else {
            // The partly gathered block is discarded; its time is kept, as
            // silence with the sound the resynchronisation passes over.
            const auto discardBlock = [](Device *d) {
                if (d->audio_last_stamp != Device::kNoStamp)
                    d->audio_silence_owed += static_cast<uint64_t>(d->audio_count);
                d->audio_count = 0;
            };
            const Reader reader{"audio", packet_parse_audio, 0, device->audio_counts};
            status = read_lists(
                device, reader, interface.get(), pipe, lists, stop, [](unsigned long long &) {},
                discardBlock);
        }
        alogf("audio thread ending %s\n", io_status_name(status));
        lists.destroy();
        if (interface)
            interface->close();
    }
    finish_reader(device, status);
}
