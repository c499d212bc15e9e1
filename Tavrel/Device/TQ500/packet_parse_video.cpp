#include "Tavrel/Device/TQ500/packet_parse.h"

#include "Tavrel/Device/TQ500/Device.h"
#include "Tavrel/Device/TQ500/TQ500AudioClip.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

constexpr int kWaitingForFF = -1;
constexpr int kWaitingForCode = -4;

constexpr unsigned long kLineBytes = 1440;
// line_buf holds line bytes kStoredFirst to kStoredEnd - 1.
constexpr unsigned long kStoredFirst = 16;
constexpr unsigned long kStoredEnd = kStoredFirst + Device::kLineBufBytes;

constexpr unsigned int kCodeLine = 0x80;     // the code starts a line
constexpr unsigned int kCodeField = 0x40;    // set: the second field (odd rows)
constexpr unsigned int kCodeBlanking = 0x20; // vertical blanking: not stored

// pline stops growing here, far past any field, so that a stream whose field
// bit never changes cannot overflow it.
constexpr int kPlineLimit = 1 << 30;

bool line_is_kept(const Device &device) {
    return device.pline < static_cast<int>(Device::kFrameHeight) &&
           (device.pcode & kCodeBlanking) == 0;
}

// The picture buf_fill holds, as the picture hook sees it.
class FilledPicture final : public RKPicture {
public:
    explicit FilledPicture(const Device &device)
        : RKPicture(device.fill_capture_position), mFrame(device.buf_fill),
          mStandard(device.standard.load()) {}
    void copyTo(uint8_t *dst, size_t bytesPerRow) const override {
        finish_picture(mFrame, mStandard, dst, bytesPerRow);
    }

private:
    const unsigned char *mFrame;
    KS_AnalogVideoStandard mStandard;
};

// Where on the session's sound the bus slot of the packet stamped `stamp`
// begins, by the audio reader's latest note.
uint64_t capture_position_at(const Device &device, uint64_t stamp) {
    const int64_t origin = device.audio_bus_origin.load(std::memory_order_relaxed);
    if (origin == Device::kNoAudioOrigin)
        return Device::kNoCapturePosition;
    constexpr auto kSlot = static_cast<int64_t>(Device::kMicroframeMicroseconds);
    const int64_t begins = static_cast<int64_t>(stamp) - kSlot;
    const int64_t position = (origin + Device::kAudioFramesPerMicroframe * begins) / kSlot;
    return position < 0 ? 0 : static_cast<uint64_t>(position);
}

// The code byte b after FF 00 00, in the packet stamped `stamp`; returns the
// next state. Only a code with
// bit 7 set is a line code: any other byte ends a broken sequence and
// changes nothing, so a stray code after a lost packet neither completes a
// frame nor restarts a field.
int take_code(Device &device, unsigned int b, uint64_t stamp) {
    if (!(b & kCodeLine))
        return kWaitingForFF;
    if ((b ^ device.pcode) & kCodeField) {
        if (device.pcode & kCodeField) {
            // The second field has ended: its frame is complete (buf_fill is
            // the video reader's alone until the exchange), and the next one
            // begins at this instant of the sound.
            device.picture_hook.call(&device, FilledPicture(device));
            const uint64_t now = capture_position_at(device, stamp);
            {
                std::lock_guard<std::mutex> lock(device.frame_lock);
                std::swap(device.buf_fill, device.buf_complete);
                ++device.frames_pending;
            }
            device.fill_capture_position = now;
        }
        device.pline = 0;
    }
    device.pcode = b;
    return 0;
}

// Line bytes [position, position + count) arrive at `bytes`.
void store_line_part(Device &device, unsigned long position, const unsigned char *bytes,
                     unsigned long count) {
    const unsigned long first = std::max(position, kStoredFirst);
    const unsigned long end = std::min(position + count, kStoredEnd);
    if (first < end)
        memcpy(device.line_buf + (first - kStoredFirst), bytes + (first - position), end - first);
}

void finish_line(Device &device) {
    if (line_is_kept(device)) {
        const unsigned long row =
            static_cast<unsigned long>(device.pline) + ((device.pcode & kCodeField) ? 1 : 0);
        scale_line_lq(device.buf_fill + row * Device::kFrameRowBytes, Device::kFrameRowBytes,
                      device.line_buf, Device::kLineBufBytes);
    }
    if (device.pline < kPlineLimit)
        device.pline += 2;
}

} // namespace

IOReturn packet_parse_video(Device *device, const platform::IsocFrame *frame,
                            const unsigned char *data) {
    const IOReturn status = frame->status();
    if (status != kIOReturnSuccess && status != kIOReturnUnderrun)
        return status;

    Device &d = *device;
    const unsigned char *p = data;
    const unsigned char *const end = data + frame->frActCount;
    int state = d.pstate;
    while (p != end) {
        if (state >= 0) {
            // Inside a line: take as much of it as the packet holds in one go.
            const unsigned long position = static_cast<unsigned long>(state);
            const unsigned long count =
                std::min(static_cast<unsigned long>(end - p), kLineBytes - position);
            // A line that will not be stored is counted, not buffered.
            if (line_is_kept(d))
                store_line_part(d, position, p, count);
            p += count;
            state += static_cast<int>(count);
            if (state == static_cast<int>(kLineBytes)) {
                finish_line(d);
                state = kWaitingForFF;
            }
        } else if (state == kWaitingForFF) {
            const void *ff = memchr(p, 0xFF, static_cast<size_t>(end - p));
            if (!ff)
                break;
            p = static_cast<const unsigned char *>(ff) + 1;
            state = -2;
        } else {
            const unsigned int b = *p++;
            if (state == kWaitingForCode)
                state = take_code(d, b, frame->frTimeStamp);
            else
                state = b == 0x00 ? state - 1 : kWaitingForFF;
        }
    }
    d.pstate = state;
    return kIOReturnSuccess;
}
