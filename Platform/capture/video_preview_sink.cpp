/*
 * Holds a single picture under a lock: a sample with an image replaces the one before, and a
 * reader copies the reference out, so a slow view skips pictures instead of queueing them.
 */
#include "Platform/capture/video_preview_sink.h"

#include <utility>

namespace platform {

CaptureVideoPreviewSink::Picture CaptureVideoPreviewSink::newestPicture() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mPicture;
}

// The sequence runs on, so the next picture still gets a number no reader has seen.
void CaptureVideoPreviewSink::clear() {
    std::lock_guard<std::mutex> lock(mLock);
    mPicture.buffer.reset();
    mPicture.presentationTime = kMediaTimeInvalid;
}

void CaptureVideoPreviewSink::takeSample(const SampleBufferRef &sample,
                                         const CaptureConnectionRef &) {
    if (!sample->imageBuffer())
        return;
    const MediaTime time = sample->sampleTimingInfo().empty()
                               ? kMediaTimeInvalid
                               : sample->sampleTimingInfo().front().presentationTimeStamp;
    PixelBufferRef previous; // back to its pool outside the lock
    std::lock_guard<std::mutex> lock(mLock);
    previous = std::exchange(mPicture.buffer, sample->imageBuffer());
    mPicture.presentationTime = time;
    ++mPicture.sequence;
}

} // namespace platform
