#pragma once

// The picture side of a session for a preview view: it keeps only the
// newest picture, which the GUI thread takes when it draws. Pictures come
// in on the video source's thread; reads are any thread and never wait for
// more than the copy of a reference.

#include "Platform/capture/capture_session.h"

#include <atomic>
#include <mutex>

namespace platform {

class CaptureVideoPreviewSink : public CaptureOutput {
public:
    struct Picture {
        PixelBufferRef buffer; // nullptr before the first picture
        MediaTime presentationTime = kMediaTimeInvalid;
        uint64_t sequence = 0; // counts pictures taken; 0 before the first
    };

    // The newest picture (the buffer stays valid while it is held; it is
    // not written again).
    Picture newestPicture() const;
    // Drops the picture held (a view that shows no session).
    void clear();

protected:
    bool takesMediaType(CaptureMediaType type) const override {
        return type == CaptureMediaType::Video;
    }
    void takeSample(const SampleBufferRef &sample, const CaptureConnectionRef &connection) override;

private:
    mutable std::mutex mLock; // guards mPicture
    Picture mPicture;
};

} // namespace platform
