#pragma once

// What the player's tests share: marked recordings written once per test
// process, a frame sink that keeps the brief of every picture it is shown,
// the media log's lines, and waiting with the main thread's events running.

#include "Platform/media/media_log.h"
#include "Platform/media/media_player.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/marked_recording.h"
#include "tests/support/media_probe.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace player_testing {

using namespace std::chrono_literals;
using testing_support::MarkedRecording;

inline int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline bool onMainThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

using testing_support::eventually;

// One Qt core application for the whole test process (the main thread's
// event loop for the player's calls).
inline QCoreApplication &coreApplication() {
    static int argc = 1;
    static char name[] = "player_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return *app;
}

// The recording of `pictures` pictures with flashes at the given pictures,
// written on first use and kept until the process ends.
inline const std::filesystem::path &markedRecording(int pictures, std::set<int> flashes = {}) {
    static testing_support::TempDir folder;
    static std::map<std::pair<int, std::set<int>>, std::filesystem::path> written;
    auto key = std::make_pair(pictures, flashes);
    auto found = written.find(key);
    if (found != written.end())
        return found->second;
    const auto path = folder.path() / ("marked-" + std::to_string(written.size()) + ".mp4");
    MarkedRecording recording;
    recording.pictures = pictures;
    recording.flashes = flashes;
    std::string error;
    EXPECT_TRUE(recording.write(path, &error)) << error;
    return written.emplace(key, path).first->second;
}

// The media log's lines while the object lives.
class MediaLogCapture : public testing_support::LogLineCapture<&platform::setMediaLog> {
public:
    std::vector<std::string> messages() const { return linesSoFar(); }
};

// Keeps the brief of every picture shown, with when it was shown and the
// player's time then.
class RecordingSink final : public platform::PlayerFrameSink {
public:
    struct Shown {
        testing_support::ProbedPicture brief; // seconds: the picture's own time
        int width = 0;
        int height = 0;
        int64_t shownNs = 0;         // steady clock
        double playerSeconds = -1.0; // the player's time when it was shown
        bool onMainThread = false;
    };

    explicit RecordingSink(platform::PictureSize size = {}) : mSize(size) {}
    void watch(const platform::MediaPlayer *player) {
        std::lock_guard<std::mutex> lock(mMutex);
        mPlayer = player;
    }

    platform::PictureSize pictureSize() override { return mSize; }
    void displayPicture(const platform::PlayerPicture &picture) override {
        Shown shown;
        shown.shownNs = steadyNowNs();
        shown.brief =
            testing_support::pictureBrief(picture.data + 1, 2, picture.bytesPerRow, picture.width,
                                          picture.height, platform::seconds(picture.time));
        shown.width = picture.width;
        shown.height = picture.height;
        shown.onMainThread = onMainThread();
        std::lock_guard<std::mutex> lock(mMutex);
        if (mPlayer)
            shown.playerSeconds = platform::seconds(mPlayer->currentTime());
        mShown.push_back(shown);
    }

    std::vector<Shown> shown() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mShown;
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mShown.size();
    }
    Shown last() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mShown.empty() ? Shown{} : mShown.back();
    }

private:
    const platform::PictureSize mSize;
    mutable std::mutex mMutex;
    const platform::MediaPlayer *mPlayer = nullptr;
    std::vector<Shown> mShown;
};

// The probe's brief of the picture on show at the time.
inline testing_support::ProbedPicture probedPictureAt(const testing_support::ProbedStream &video,
                                                      double seconds) {
    testing_support::ProbedPicture found = video.pictures.front();
    for (const auto &picture : video.pictures)
        if (picture.seconds <= seconds + 1e-9 && picture.seconds >= found.seconds)
            found = picture;
    return found;
}

inline void expectSameBrief(const testing_support::ProbedPicture &shown,
                            const testing_support::ProbedPicture &expected) {
    EXPECT_NEAR(shown.seconds, expected.seconds, 1e-6);
    EXPECT_NEAR(shown.meanLuma, expected.meanLuma, 0.5);
    for (size_t cell = 0; cell < 16; ++cell)
        EXPECT_NEAR(shown.cellLuma[cell], expected.cellLuma[cell], 0.5) << "cell " << cell;
}

} // namespace player_testing
