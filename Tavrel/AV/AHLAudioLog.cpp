/*
 * Routes each line of the audio layer to one process-wide handler held in an atomic pointer, or to
 * alogf while that pointer is null; AHLCheckStatus turns a failed status into such a line.
 */
#include "Tavrel/AV/AHLAudioLog.h"

#include "Tavrel/AV/StatusNames.h"
#include "Tavrel/Device/TQ500/alog.h"

#include <atomic>

namespace {
std::atomic<AHLLogFunction> gLogFunction{nullptr};
} // namespace

void AHLSetLogFunction(AHLLogFunction function) {
    gLogFunction.store(function, std::memory_order_release);
}

void AHLLogLine(const char *line) {
    if (AHLLogFunction function = gLogFunction.load(std::memory_order_acquire))
        function(line);
    else
        alogf("%s", line);
}

OSStatus AHLCheckStatus(OSStatus status, const char *operation, int line, const char *call) {
    // Success leaves here before any string is built.
    if (status == platform::kAudioHardwareNoError)
        return status;
    const std::string text = std::string(operation) + ":" + std::to_string(line) + " " + call +
                             ": " + AHLOSStatusToString(status);
    AHLLogLine(text.c_str());
    return status;
}
