#include "Tavrel/AV/BasicAudioPipe.h"

#include <samplerate.h>

#include <algorithm>

struct LinearStereoConverter::State {
    SRC_STATE *src;
};

LinearStereoConverter::LinearStereoConverter() : mState(nullptr) {
    int error = 0;
    if (SRC_STATE *src = src_new(SRC_LINEAR, 2, &error))
        mState = new State{src};
}

LinearStereoConverter::~LinearStereoConverter() {
    if (mState) {
        src_delete(mState->src);
        delete mState;
    }
}

const char *LinearStereoConverter::process(const float *input, long inputFrames, float *output,
                                           long outputFrames, double ratio, long &framesUsed,
                                           long &framesGenerated) {
    if (!mState) {
        framesUsed = framesGenerated = 0;
        return "no converter (it could not be made)";
    }
    SRC_DATA data{};
    data.data_in = input;
    data.data_out = output;
    data.input_frames = inputFrames;
    data.output_frames = outputFrames;
    data.end_of_input = 0;
    data.src_ratio = ratio;
    const int error = src_process(mState->src, &data);
    if (error != 0) {
        framesUsed = framesGenerated = 0;
        return src_strerror(error);
    }
    framesUsed = data.input_frames_used;
    framesGenerated = data.output_frames_gen;
    return nullptr;
}

void FillFollower::outputServed(double fillSeconds, double playedSeconds, bool converted) {
    // Gains on the error in seconds: about half a radian a second, nearly
    // critically damped, so a drift is found within a few seconds while the
    // ratio moves little from one block to the next.
    constexpr double kProportional = 1.2;
    constexpr double kIntegral = 0.4;
    constexpr double kAimFall = 0.005;  // seconds of aim per second
    constexpr double kDepthFall = 0.01; // of the held depth per block
    mBlockLowest = mBlockSeconds > 0.0 ? std::min(mBlockLowest, fillSeconds) : fillSeconds;
    mBlockFillTime += fillSeconds * playedSeconds;
    mBlockConverted = mBlockConverted || converted;
    mBlockSeconds += playedSeconds;
    if (mBlockSeconds < kBlockSeconds)
        return;
    if (mBlockConverted) {
        const double mean = mBlockFillTime / mBlockSeconds;
        mDepth = std::max(mean - mBlockLowest, mDepth * (1.0 - kDepthFall));
        const double target = kLowWaterSeconds + mDepth;
        const double error = mAim < 0.0 ? 0.0 : mean - mAim;
        double integral = mIntegral + error * mBlockSeconds;
        // The second block shows the drift itself: the fill moved by the
        // correction in force less the drift. Starting the integral there
        // spares the start the slow search for it.
        if (mBlocks == 1)
            integral = ((mean - mPreviousMean) / mBlockSeconds - mCorrection) / kIntegral;
        mIntegral = std::clamp(integral, -kMostCorrection / kIntegral, kMostCorrection / kIntegral);
        mAim = mAim < 0.0 ? mean : std::max(target, mAim - kAimFall * mBlockSeconds);
        mPreviousMean = mean;
        ++mBlocks;
        mCorrection = std::clamp(-(kProportional * error + kIntegral * mIntegral), -kMostCorrection,
                                 kMostCorrection);
    }
    mBlockSeconds = 0.0;
    mBlockFillTime = 0.0;
    mBlockConverted = false;
}
