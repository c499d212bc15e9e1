/*
 * Lays out pictures in a single aligned block of memory and recycles them through pools. Both ways
 * of getting a buffer, directly or from a pool, end in make, which checks the format and size and
 * places the planes. A pool keeps its idle buffers and its count on a Shelf, which it shares with
 * the deleter of each reference it hands out. Dropping the last reference runs that deleter, which
 * puts the buffer back, or frees it once the pool has gone.
 */
#include "Platform/media/pixel_buffer.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace platform {

namespace {

constexpr size_t kRowAlignment = 64;
constexpr size_t kMaximumDimension = 16384;

// Rounds up to a multiple of 64: 1440 becomes 1472, while 1280 stays 1280.
size_t alignUp(size_t value) {
    return (value + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

} // namespace

CVReturn PixelBuffer::create(size_t width, size_t height, OSType pixelFormat,
                             std::shared_ptr<PixelBuffer> *out) {
    if (!out)
        return kCVReturnInvalidArgument;
    CVReturn status = kCVReturnSuccess;
    out->reset(make(width, height, pixelFormat, &status));
    return status;
}

PixelBuffer *PixelBuffer::make(size_t width, size_t height, OSType pixelFormat, CVReturn *status) {
    bool interleaved422 = pixelFormat == kCVPixelFormatType_422YpCbCr8 ||
                          pixelFormat == kCVPixelFormatType_422YpCbCr8_yuvs;
    bool biPlanar420 = pixelFormat == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    bool planar420 = pixelFormat == kCVPixelFormatType_420YpCbCr8Planar;
    if (!interleaved422 && !biPlanar420 && !planar420) {
        *status = kCVReturnInvalidPixelFormat;
        return nullptr;
    }
    // Two neighbouring pixels share one chroma pair in all of these layouts, so the width must be
    // even; the 4:2:0 formats also share chroma between two rows, hence the even height.
    if (width == 0 || height == 0 || width > kMaximumDimension || height > kMaximumDimension ||
        width % 2 != 0 || ((biPlanar420 || planar420) && height % 2 != 0)) {
        *status = kCVReturnInvalidSize;
        return nullptr;
    }

    std::unique_ptr<PixelBuffer> buffer(new (std::nothrow) PixelBuffer);
    if (!buffer) {
        *status = kCVReturnAllocationFailed;
        return nullptr;
    }
    buffer->mWidth = width;
    buffer->mHeight = height;
    buffer->mFormat = pixelFormat;
    Plane *planes = buffer->mPlanes;
    if (interleaved422) {
        buffer->mPlaneCount = 0;
        // The plane count stays 0, yet entry 0 is filled in, because baseAddress and bytesPerRow
        // read it directly.
        planes[0] = {nullptr, alignUp(width * 2), width, height};
    } else if (biPlanar420) {
        buffer->mPlaneCount = 2;
        planes[0] = {nullptr, alignUp(width), width, height};
        // A CbCr pair takes two bytes, so half as many pairs need the same stride as the luma row.
        planes[1] = {nullptr, alignUp(width), width / 2, height / 2};
    } else {
        buffer->mPlaneCount = 3;
        planes[0] = {nullptr, alignUp(width), width, height};
        // Each chroma row is padded separately: a width of 720 gives 360 bytes, padded to 384.
        planes[1] = {nullptr, alignUp(width / 2), width / 2, height / 2};
        planes[2] = {nullptr, alignUp(width / 2), width / 2, height / 2};
    }
    size_t total = 0;
    for (const Plane &plane : buffer->mPlanes)
        total += plane.bytesPerRow * plane.height;
    // Each stride is a multiple of 64, so the total is one too, as aligned_alloc expects, and each
    // plane starts on a 64-byte boundary. The memory is not cleared.
    buffer->mData = static_cast<uint8_t *>(std::aligned_alloc(kRowAlignment, total));
    if (!buffer->mData) {
        *status = kCVReturnAllocationFailed;
        return nullptr;
    }
    buffer->mDataSize = total;
    uint8_t *next = buffer->mData;
    for (Plane &plane : buffer->mPlanes) {
        // Entries the format does not use have height 0 and keep a null base.
        if (plane.height == 0)
            continue;
        plane.base = next;
        next += plane.bytesPerRow * plane.height;
    }
    *status = kCVReturnSuccess;
    return buffer.release();
}

PixelBuffer::~PixelBuffer() {
    std::free(mData);
}

CVReturn PixelBuffer::lockBaseAddress(CVOptionFlags flags) {
    if (flags & kCVPixelBufferLock_ReadOnly)
        mLock.lock_shared();
    else
        mLock.lock();
    return kCVReturnSuccess;
}

CVReturn PixelBuffer::unlockBaseAddress(CVOptionFlags flags) {
    if (flags & kCVPixelBufferLock_ReadOnly)
        mLock.unlock_shared();
    else
        mLock.unlock();
    return kCVReturnSuccess;
}

uint8_t *PixelBuffer::baseAddressOfPlane(size_t plane) const {
    // For interleaved formats this is nullptr even for plane 0; callers use baseAddress there.
    return plane < mPlaneCount ? mPlanes[plane].base : nullptr;
}

size_t PixelBuffer::bytesPerRowOfPlane(size_t plane) const {
    return plane < mPlaneCount ? mPlanes[plane].bytesPerRow : 0;
}

size_t PixelBuffer::widthOfPlane(size_t plane) const {
    return plane < mPlaneCount ? mPlanes[plane].width : 0;
}

size_t PixelBuffer::heightOfPlane(size_t plane) const {
    return plane < mPlaneCount ? mPlanes[plane].height : 0;
}

// The buffers a pool has made: the free ones and how many are out. Shared
// with every buffer that is out, so a buffer may outlive its pool.
struct PixelBufferPool::Shelf {
    std::mutex lock;
    std::vector<PixelBuffer *> free; // owned
    // Includes a buffer still being allocated.
    size_t out = 0;
    bool poolGone = false;

    ~Shelf() {
        for (PixelBuffer *buffer : free)
            delete buffer;
    }
};

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(size_t width, size_t height,
                                                         OSType pixelFormat,
                                                         size_t maximumBufferCount) {
    CVReturn status = kCVReturnSuccess;
    // Making a real buffer tests the format, size and memory in one go, and the buffer then
    // becomes the pool's first free one.
    std::unique_ptr<PixelBuffer> probe(PixelBuffer::make(width, height, pixelFormat, &status));
    if (maximumBufferCount == 0 || !probe)
        return nullptr;
    std::shared_ptr<PixelBufferPool> pool(new PixelBufferPool);
    pool->mWidth = width;
    pool->mHeight = height;
    pool->mFormat = pixelFormat;
    pool->mMaximum = maximumBufferCount;
    pool->mShelf = std::make_shared<Shelf>();
    pool->mShelf->free.push_back(probe.release()); // the first buffer to hand out
    return pool;
}

PixelBufferPool::~PixelBufferPool() {
    // A buffer coming back at the same moment is either shelved before the flag is set, and freed
    // with the Shelf, or sees the flag and is deleted.
    std::lock_guard<std::mutex> guard(mShelf->lock);
    mShelf->poolGone = true;
}

CVReturn PixelBufferPool::createPixelBuffer(PixelBufferRef *out) {
    if (!out)
        return kCVReturnInvalidArgument;
    // Must come before the lock is taken: if this drops the last reference to a buffer of the same
    // pool, the deleter locks the same mutex. It also frees that buffer's place, so a pool with a
    // maximum of 1 can serve a caller passing in its only reference.
    out->reset();
    PixelBuffer *buffer = nullptr;
    {
        std::lock_guard<std::mutex> guard(mShelf->lock);
        if (mShelf->out >= mMaximum)
            return kCVReturnPoolAllocationFailed;
        if (!mShelf->free.empty()) {
            buffer = mShelf->free.back();
            mShelf->free.pop_back();
        }
        // The place is claimed before the lock is released, so threads allocating at the same time
        // cannot exceed the maximum together.
        ++mShelf->out;
    }
    // Allocation runs without the lock, so other threads can take and return buffers meanwhile.
    if (!buffer) {
        CVReturn status = kCVReturnSuccess;
        buffer = PixelBuffer::make(mWidth, mHeight, mFormat, &status);
        if (!buffer) {
            // Gives the claimed place back, or the failure would lower the pool's capacity for
            // good.
            std::lock_guard<std::mutex> guard(mShelf->lock);
            --mShelf->out;
            return status;
        }
    }
    // The deleter holds the Shelf and not the pool, so it still has a valid lock and list after
    // the pool is destroyed.
    std::shared_ptr<Shelf> shelf = mShelf;
    *out = PixelBufferRef(buffer, [shelf](PixelBuffer *returned) {
        std::lock_guard<std::mutex> guard(shelf->lock);
        --shelf->out;
        if (shelf->poolGone)
            delete returned;
        else
            shelf->free.push_back(returned);
    });
    return kCVReturnSuccess;
}

} // namespace platform
