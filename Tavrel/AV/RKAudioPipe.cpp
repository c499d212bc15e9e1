/*
 * Checks the shape of each buffer list, passes its single buffer to the base pipe under the lock
 * that producer and consumer share, and writes the pipe's reports to the program log.
 */
#include "Tavrel/AV/RKAudioPipe.h"

#include "Tavrel/Device/TQ500/alog.h"

RKAudioPipe::RKAudioPipe(const AudioStreamBasicDescription &input,
                         const AudioStreamBasicDescription &output)
    : BasicAudioPipe(input, output) {}

std::shared_ptr<RKAudioPipe>
RKAudioPipe::initWithInputDescription(const AudioStreamBasicDescription &input,
                                      const AudioStreamBasicDescription &output) {
    return std::make_shared<RKAudioPipe>(input, output);
}

void RKAudioPipe::receiveInputBufferList(const AudioBufferList *list) {
    std::lock_guard<std::mutex> lock(_lock);
    // An empty list is refused here too, so mBuffers[0] is read only when the count is exactly 1.
    if (!list || list->mNumberBuffers != 1) {
        refuse(list ? "an input list of other than one buffer" : "a null input list");
        return;
    }
    takeInput(list->mBuffers[0]);
}

void RKAudioPipe::requestOutputBufferList(AudioBufferList *list) {
    if (!list) {
        std::lock_guard<std::mutex> lock(_lock);
        refuse("a null output list");
        return;
    }
    // Zeroing touches only the caller's list, so it runs without the lock; buffers without data
    // are skipped, and a list of zero buffers returns unchanged and unlogged.
    if (list->mNumberBuffers != 1) {
        for (uint32_t i = 0; i < list->mNumberBuffers; ++i) {
            if (list->mBuffers[i].mData)
                memset(list->mBuffers[i].mData, 0, list->mBuffers[i].mDataByteSize);
        }
        return;
    }
    std::lock_guard<std::mutex> lock(_lock);
    serveOutput(list->mBuffers[0]);
}

void RKAudioPipe::conversionFailed(const char *message) {
    alogf("error %s", message);
}

void RKAudioPipe::bufferRefused(const char *what) {
    alogf("the monitoring pipe refused %s", what);
}

void RKAudioPipe::inputTooLarge(uint64_t chunkBytes, uint64_t keptBytes) {
    // The casts match %llu on platforms where uint64_t is unsigned long.
    alogf("audio input of %llu bytes fills the monitoring buffer: kept its newest %llu bytes",
          static_cast<unsigned long long>(chunkBytes), static_cast<unsigned long long>(keptBytes));
}
