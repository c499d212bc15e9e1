#include "Sondel/Controller/ProcessingObjects.h"

namespace sondel {

ProcessingObjects processingObjects() {
    // Each is a function-local static: the order of the first calls here is
    // the order of construction, and exit destroys them in reverse.
    AudioAnalyzer &analyzer = sharedAudioAnalyzer();
    CEncoder &encoder = sharedEncoder();
    CNoiseReduction &noiseReduction = sharedNoiseReduction();
    return {&analyzer, &encoder, &noiseReduction};
}

namespace {
// Built before main, as the program starts.
[[maybe_unused]] const ProcessingObjects gBuiltAtStart = processingObjects();
} // namespace

} // namespace sondel
