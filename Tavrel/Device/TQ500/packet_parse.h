#pragma once

// The two stream parsers the readers run on every isochronous packet, in
// order and never concurrently with themselves. Each returns 0, or the
// packet's own error status without examining its bytes; kIOReturnUnderrun (a
// short packet) counts as success. `data` points at the packet's bytes, of
// which the descriptor's actual count are valid.

#include "Platform/usb/io_return.h"
#include "Platform/usb/isoc_frame.h"

class Device;

// Video reader. Finds the FF 00 00 XY codes, keeps the centre 1,280 bytes of
// every 1,440-byte line whose code has bit 7 set and bit 5 clear, and writes
// it to row pline (+1 when bit 6 is set) of buf_fill while pline < 480. A
// change of bit 6 from set to clear completes a frame: buf_fill and
// buf_complete are exchanged under frame_lock. Codes and lines may span
// packets.
IOReturn packet_parse_video(Device *device, const platform::IsocFrame *frame,
                            const unsigned char *data);

// Audio reader. Gathers interleaved 16-bit stereo samples into audio_buf and
// calls the device's hook with every full block of 400 frames; the rest of
// the packet carries over (an odd last byte is not a sample).
IOReturn packet_parse_audio(Device *device, const platform::IsocFrame *frame,
                            const unsigned char *data);
