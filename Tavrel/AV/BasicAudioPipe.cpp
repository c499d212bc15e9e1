/*
 * Wraps one libsamplerate stereo converter whose state lives from constructor to destructor. When
 * src_new fails mState stays null, which valid() reports, and process() must then not be called
 * because it dereferences mState.
 */
#include "Tavrel/AV/BasicAudioPipe.h"

#include <samplerate.h>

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
    SRC_DATA data{};
    data.data_in = input;
    data.data_out = output;
    data.input_frames = inputFrames;
    data.output_frames = outputFrames;
    data.end_of_input = 0;
    data.src_ratio = ratio;
    const int error = src_process(mState->src, &data);
    // Zero counts let the pipe's convert() carry on after a failure: it removes nothing from its
    // queue and has no converted frames to hand out.
    if (error != 0) {
        framesUsed = framesGenerated = 0;
        return src_strerror(error);
    }
    framesUsed = data.input_frames_used;
    framesGenerated = data.output_frames_gen;
    return nullptr;
}
