/*
 * Two growing counts, reduced modulo the capacity, choose the slots to write and read, so records
 * leave in the order they came.
 */
#include "Sondel/Sondel/AudioPreview/LevelFrameQueue.h"

#include <algorithm>

LevelFrameQueue::LevelFrameQueue(uint32_t capacity)
    : mCapacity(std::max<uint32_t>(capacity, 2)), mRecords(mCapacity) {}

void LevelFrameQueue::put(const AudioLevelFrame &frame) {
    std::lock_guard<std::mutex> hold(mLock);
    mRecords[mWriteCount % mCapacity] = frame;
    // With capacity 6 and nothing read, the sixth put makes the counts 6 and 0.
    ++mWriteCount;
    // The next put would land on the oldest waiting record: drop it now.
    if (mWriteCount > mReadCount && mWriteCount % mCapacity == mReadCount % mCapacity)
        mReadCount = mWriteCount + 1 - mCapacity;
}

bool LevelFrameQueue::get(AudioLevelFrame &frame) {
    std::lock_guard<std::mutex> hold(mLock);
    if (mReadCount >= mWriteCount)
        return false;
    frame = mRecords[mReadCount % mCapacity];
    ++mReadCount;
    return true;
}
