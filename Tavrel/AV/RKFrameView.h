#pragma once

// What the playback controller asks of its preview (RKVideoView): take the
// device frame ring, name the buffer to show, show it now. Called on the
// controller's video thread and on the main thread, so every operation must
// be safe from any thread.

#include <cstddef>
#include <cstdint>

class RKFrameView {
public:
    virtual ~RKFrameView() = default;

    // The ring: count buffers of size bytes from bufs. A null base or a
    // count of 0 detaches the ring: once this returns the view no longer
    // reads it.
    virtual void setBufs(uint8_t *bufs, size_t size, size_t count) = 0;
    // false, keeping the current one, for an index outside the ring.
    virtual bool setActiveFrameIndex(uint64_t index) = 0;
    // Shows the active buffer. Must not wait for the GUI thread.
    virtual void drawRect() = 0;
};
