#pragma once

// The recorder's three processing stages, one each per process: the
// analyzer, the MP3 encoder and the noise reduction, built in that order
// before the program's main function runs and destroyed in the reverse
// order at exit (destroying the encoder closes a recording still open).
// The controller takes them as one record, so tests give it fresh ones.

#include "Sondel/CEncoder.h"
#include "Sondel/NoiseReduction.h"
#include "Sondel/Sondel/AudioPreview/AudioAnalyzer.h"

namespace sondel {

struct ProcessingObjects {
    AudioAnalyzer *analyzer;
    CEncoder *encoder;
    CNoiseReduction *noiseReduction;
};

// The process-wide three. Any thread.
ProcessingObjects processingObjects();

} // namespace sondel
