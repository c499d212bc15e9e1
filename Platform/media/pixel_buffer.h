#pragma once

// Picture buffers and their pools. A buffer holds one picture in one of the
// YCbCr layouts of format_description.h, in memory of its own, rows padded
// to a 64-byte stride. Buffers are shared (std::shared_ptr); a pooled buffer
// goes back to its pool when the last reference is dropped.

#include "Platform/media/format_description.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>

using CVReturn = int32_t;
using CVOptionFlags = uint64_t;

inline constexpr CVReturn kCVReturnSuccess = 0;
inline constexpr CVReturn kCVReturnError = -6660;
inline constexpr CVReturn kCVReturnInvalidArgument = -6661;
inline constexpr CVReturn kCVReturnAllocationFailed = -6662;
inline constexpr CVReturn kCVReturnInvalidPixelFormat = -6680;
inline constexpr CVReturn kCVReturnInvalidSize = -6681;
inline constexpr CVReturn kCVReturnPoolAllocationFailed = -6690;

// Lock for reading only (several readers at once).
inline constexpr CVOptionFlags kCVPixelBufferLock_ReadOnly = 1;

namespace platform {

class PixelBuffer {
public:
    // Makes a buffer for a picture of the size and format. Any thread.
    // Fails with kCVReturnInvalidPixelFormat for a format of none of the four
    // layouts, kCVReturnInvalidSize for a size of 0, above 16384, or odd where
    // the format subsamples chroma, kCVReturnAllocationFailed without memory.
    static CVReturn create(size_t width, size_t height, OSType pixelFormat,
                           std::shared_ptr<PixelBuffer> *out);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer &) = delete;
    PixelBuffer &operator=(const PixelBuffer &) = delete;

    size_t width() const { return mWidth; }
    size_t height() const { return mHeight; }
    OSType pixelFormatType() const { return mFormat; }

    // Guards the picture between a writer and its readers: a lock without
    // kCVPixelBufferLock_ReadOnly is exclusive, read-only locks are shared.
    // The writer's encoder reads an appended picture under a read-only lock,
    // so a caller that still holds the buffer locked for writing holds the
    // encoder back. Locks do not nest; unlock with the flags of the lock.
    CVReturn lockBaseAddress(CVOptionFlags flags);
    CVReturn unlockBaseAddress(CVOptionFlags flags);

    // Interleaved formats have no planes (planeCount 0): their picture starts
    // at baseAddress with bytesPerRow per row. Planar formats have 2 ('420v':
    // Y, CbCr) or 3 ('y420': Y, Cb, Cr) planes; baseAddress is the first.
    uint8_t *baseAddress() const { return mPlanes[0].base; }
    size_t bytesPerRow() const { return mPlanes[0].bytesPerRow; }
    size_t dataSize() const { return mDataSize; } // bytes of all planes with padding
    size_t planeCount() const { return mPlaneCount; }
    uint8_t *baseAddressOfPlane(size_t plane) const;
    size_t bytesPerRowOfPlane(size_t plane) const;
    size_t widthOfPlane(size_t plane) const;
    size_t heightOfPlane(size_t plane) const;

private:
    struct Plane {
        uint8_t *base = nullptr;
        size_t bytesPerRow = 0;
        size_t width = 0; // in samples of the plane (pixels, or CbCr pairs)
        size_t height = 0;
    };

    friend class PixelBufferPool;
    PixelBuffer() = default;
    // The buffer, or nullptr with the reason in *status.
    static PixelBuffer *make(size_t width, size_t height, OSType pixelFormat, CVReturn *status);

    size_t mWidth = 0;
    size_t mHeight = 0;
    OSType mFormat = 0;
    size_t mPlaneCount = 0;
    Plane mPlanes[3];
    size_t mDataSize = 0;
    uint8_t *mData = nullptr;
    std::shared_mutex mLock;
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

// A pool of equal buffers with a ceiling on how many may be out at once.
class PixelBufferPool {
public:
    // nullptr for a format or size that PixelBuffer::create refuses, or a
    // maximum of 0.
    static std::shared_ptr<PixelBufferPool> create(size_t width, size_t height, OSType pixelFormat,
                                                   size_t maximumBufferCount);
    ~PixelBufferPool();

    // A free buffer, reused or new. Any thread. kCVReturnPoolAllocationFailed
    // when the maximum number of buffers is out (held by callers or queued in
    // a writer). The picture of a reused buffer is not cleared.
    CVReturn createPixelBuffer(PixelBufferRef *out);

    size_t width() const { return mWidth; }
    size_t height() const { return mHeight; }
    OSType pixelFormatType() const { return mFormat; }
    size_t maximumBufferCount() const { return mMaximum; }

private:
    struct Shelf;
    PixelBufferPool() = default;

    size_t mWidth = 0;
    size_t mHeight = 0;
    OSType mFormat = 0;
    size_t mMaximum = 0;
    std::shared_ptr<Shelf> mShelf;
};

} // namespace platform
