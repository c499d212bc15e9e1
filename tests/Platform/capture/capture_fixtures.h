/*
 * Gives the capture tests thread-aware helpers: a bounded wait, a log of posted notices, a
 * delegate that records the events of a recording, and a decibel conversion. Notices and recording
 * events may arrive on other threads, so both collectors guard their lists with a mutex and hand
 * out copies. A test typically creates a collector, triggers something, waits until the collector
 * shows it and then compares the whole sequence.
 */
#pragma once

// Fixtures of the capture layer's tests: waiting, counting notices, a
// recording delegate that keeps its events.

#include "Platform/app/notification_center.h"
#include "Platform/capture/movie_file_output.h"
#include "tests/support/pulse_server.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace capture_testing {

using namespace std::chrono_literals;

// Five seconds unless the test says otherwise.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = 5000ms) {
    return testing_support::waitUntil(condition, limit);
}

// The notices of one name, with the name of the device each names ("" for
// a session's).
class NoticeLog {
public:
    // The callback keeps a pointer to this object, so a log has to stay where it was constructed.
    explicit NoticeLog(const char *name)
        : mRegistration(platform::NotificationCenter::defaultCenter(), name, nullptr,
                        [this](const platform::Notification &notice) {
                            const auto device = platform::CaptureDevice::fromNotification(notice);
                            std::lock_guard<std::mutex> lock(mLock);
                            mNames.push_back(device ? device->localizedName() : "");
                            mSenders.push_back(notice.sender);
                        }) {}
    size_t count() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mNames.size();
    }
    std::vector<std::string> names() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mNames;
    }
    std::vector<const void *> senders() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mSenders;
    }

private:
    mutable std::mutex mLock;
    std::vector<std::string> mNames;
    std::vector<const void *> mSenders;
    // Declared last, so the mutex and lists exist before the first notice can arrive, and the
    // registration ends before they are destroyed.
    platform::ObserverRegistration mRegistration;
};

// Keeps the recording events in order ("start", "will-finish", "finish").
struct RecordingEvents : platform::CaptureFileOutputRecordingDelegate {
    void captureOutputDidStartRecordingToOutputFileAtURL(
        platform::CaptureMovieFileOutput *output, const std::string &,
        const std::vector<platform::CaptureConnectionRef> &) override {
        add("start");
        // Stops from within the start callback, so a test can check that the output copes with
        // being called back at that point. "start" is recorded first to keep the order right.
        if (stopAtStart)
            output->stopRecording();
    }
    void captureOutputWillFinishRecordingToOutputFileAtURL(
        platform::CaptureMovieFileOutput *, const std::string &,
        const std::vector<platform::CaptureConnectionRef> &,
        const platform::CaptureError *) override {
        add("will-finish");
    }
    void captureOutputDidFinishRecordingToOutputFileAtURL(
        platform::CaptureMovieFileOutput *, const std::string &,
        const std::vector<platform::CaptureConnectionRef> &,
        const platform::CaptureError *error) override {
        {
            // The error is stored before "finish" is added, so a test that has seen finished()
            // turn true finds it in place. The inner block releases the mutex, which add() locks
            // again; holding it across that call would deadlock.
            std::lock_guard<std::mutex> lock(mutex);
            if (error)
                this->error = *error;
        }
        add("finish");
    }
    void add(const char *event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    // Looks at the last event only, so a new recording makes it false again.
    bool finished() {
        const auto all = seen();
        return !all.empty() && all.back() == "finish";
    }

    bool stopAtStart = false;
    std::mutex mutex;
    std::vector<std::string> events;
    std::optional<platform::CaptureError> error;
};

// Full scale 1.0 gives 0 dB and 0.5 gives about -6.02; an amplitude of 0 gives minus infinity.
inline double decibels(double amplitudeRms) {
    return 20.0 * std::log10(amplitudeRms);
}

} // namespace capture_testing
