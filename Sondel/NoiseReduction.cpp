/*
 * Gates noise out of a stream of float samples, bin by bin in the spectrum. Bytes put in collect
 * in an input FIFO, are cut into chunks of mWindowSize samples, pass through half-overlapping
 * windows (or straight through while the stage is off), and wait in an output FIFO until they are
 * taken. While learning, chunks pass unreduced and the mean log power of each bin becomes its
 * threshold. One mutex guards the state shared by the audio and control calls; the private helpers
 * expect it to be held already, and profile files are read and written outside it.
 */
#include "Sondel/NoiseReduction.h"

#include "Sondel/Sondel/AudioPreview/DoubleFft.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kHanning = 3;

// Shaping an array of ones leaves the window's own coefficients, ready to multiply by.
std::vector<float> hanningWindow(int n) {
    std::vector<float> window(n, 1.0f);
    ApplyWindow(kHanning, n, window.data());
    return window;
}

template <typename T> void growTo(std::vector<T> &values, int n) {
    if (values.size() < static_cast<size_t>(n))
        values.resize(n, T{});
}

} // namespace

// Each step halves the old gain and adds 0.5 when the bin is open, so gains glide instead of
// jumping: 0, 0.5, 0.75, 0.875 while opening and 1, 0.5, 0.25 while closing. A silent bin has log
// power minus infinity and closes against a finite threshold. A threshold that is not a number
// compares false and leaves the bin open.
void UpdateGateGains(float *gain, const float *logPower, const float *threshold, float level,
                     int count) {
    for (int i = 0; i < count; ++i) {
        const double open = threshold[i] + level > logPower[i] ? 0.0 : 0.5;
        gain[i] = static_cast<float>(gain[i] * 0.5 + open);
    }
}

void RemoveIsolatedPeaks(float *gain, int n) {
    if (n < 8)
        return;
    // A bin that was at most 0.1 and has just opened lands between 0.5 and 0.55. If the two bins
    // on either side are nearly shut, it is taken for a stray peak and closed again. The bounds
    // keep i - 2 and i + 2 within bins 0 to n / 2.
    for (int i = 2; i <= n / 2 - 2; ++i) {
        if (gain[i] >= 0.5 && gain[i] <= 0.55 && gain[i - 2] < 0.1 && gain[i - 1] < 0.1 &&
            gain[i + 1] < 0.1 && gain[i + 2] < 0.1)
            gain[i] = 0.0f;
    }
}

CNoiseReduction::CNoiseReduction()
    : mThreshold(kDefaultWindowSize), mLogPowerSum(kDefaultWindowSize),
      mLogPowerSquareSum(kDefaultWindowSize), mGain(kDefaultWindowSize), mCount(kDefaultWindowSize),
      mChunk(kDefaultWindowSize), mTimeCopy(kDefaultWindowSize), mSpectrumReal(kDefaultWindowSize),
      mSpectrumImag(kDefaultWindowSize), mPower(kDefaultWindowSize), mLogPower(kDefaultWindowSize),
      mFirstPassOutput(kDefaultWindowSize / 2), mHanning(hanningWindow(kDefaultWindowSize)),
      mWorkspace(kDefaultWindowSize), mInput(kFifoBytes), mOutput(kFifoBytes) {
    PrepareFloatFft();
}

CNoiseReduction::~CNoiseReduction() = default;

// Silence as history lets the first window after a start overlap with nothing. The buffers take
// the current window size here, so this must run after mWindowSize changes.
void CNoiseReduction::resetOverlap() {
    const int n = mWindowSize;
    mWindowA.assign(n, 0.0f);
    mWindowB.assign(n, 0.0f);
    mCarried.assign(n / 2, 0.0f);
    mCurrent = mWindowA.data();
    mPrevious = mWindowB.data();
    mCarriedPending = false;
}

// Restarting while already enabled first sends out the half chunk still held back, which
// resetOverlap would otherwise erase. The gates start closed, so an open bin reaches only half
// strength in the first window.
void CNoiseReduction::StartReduction() {
    std::lock_guard<std::mutex> hold(mLock);
    if (mEnabled)
        flushCarriedHalf();
    resetOverlap();
    std::fill(mGain.begin(), mGain.end(), 0.0f);
    mEnabled = true;
}

// The flush must come before the windows are released, because it reads mPrevious. The window
// pointers are valid only while mEnabled is true, and processWholeChunks tests that before using
// them.
void CNoiseReduction::StopReduction() {
    std::lock_guard<std::mutex> hold(mLock);
    if (mEnabled)
        flushCarriedHalf();
    mWindowA = {};
    mWindowB = {};
    mCarried = {};
    mCurrent = mPrevious = nullptr;
    mEnabled = false;
}

// The level is added to a natural logarithm of power, so raising it by 0.693 doubles the power a
// bin needs to open.
void CNoiseReduction::SetReductionLevel(float level) {
    std::lock_guard<std::mutex> hold(mLock);
    mLevel = level;
}

float CNoiseReduction::GetReductionLevel() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mLevel;
}

// The buffers of the list are joined one after another into a single stream; those without data
// are skipped. Incoming sizes need not match the chunk size.
void CNoiseReduction::PutAudioBufferList(const AudioBufferList &list) {
    std::lock_guard<std::mutex> hold(mLock);
    const AudioBuffer *buffers = list.mBuffers;
    for (uint32_t b = 0; b < list.mNumberBuffers; ++b) {
        const auto *data = static_cast<const uint8_t *>(buffers[b].mData);
        size_t size = data ? buffers[b].mDataByteSize : 0;
        // The input FIFO holds less than one chunk after each round, so every
        // round takes some bytes.
        while (size > 0) {
            const size_t taken = std::min(size, mInput.size() - mInputFill);
            std::memcpy(mInput.data() + mInputFill, data, taken);
            mInputFill += taken;
            data += taken;
            size -= taken;
            processWholeChunks();
        }
    }
}

void CNoiseReduction::processWholeChunks() {
    const size_t chunkBytes = static_cast<size_t>(mWindowSize) * sizeof(float);
    size_t offset = 0;
    // With a window of 2,048 samples a chunk is 8,192 bytes, so 20,000 held bytes give two chunks
    // and leave 3,616 for the next round.
    for (; mInputFill - offset >= chunkBytes; offset += chunkBytes) {
        uint8_t *chunk = mInput.data() + offset;
        if (mEnabled) {
            // The samples are worked on in a float array, not in the byte FIFO itself.
            std::memcpy(mChunk.data(), chunk, chunkBytes);
            if (mLearning)
                learnChunk(mChunk.data());
            else
                ReduceNoise(mChunk.data());
            appendOutput(mChunk.data(), chunkBytes);
        } else {
            appendOutput(chunk, chunkBytes);
        }
    }
    if (offset > 0) {
        std::memmove(mInput.data(), mInput.data() + offset, mInputFill - offset);
        mInputFill -= offset;
    }
}

void CNoiseReduction::appendOutput(const void *bytes, size_t size) {
    // Grows only when more is put than taken (a buffer larger than the FIFO).
    if (mOutputFill + size > mOutput.size())
        mOutput.resize(std::max(mOutput.size() * 2, mOutputFill + size));
    std::memcpy(mOutput.data() + mOutputFill, bytes, size);
    mOutputFill += size;
}

// All or nothing: when fewer bytes are ready than the first buffer asks for, the list and the FIFO
// stay untouched and the caller gets false. Only the first buffer is filled.
bool CNoiseReduction::GetAudioBufferList(AudioBufferList &list) {
    std::lock_guard<std::mutex> hold(mLock);
    if (list.mNumberBuffers == 0)
        return false;
    AudioBuffer &buffer = list.mBuffers[0];
    const size_t need = buffer.mDataByteSize;
    if (mOutputFill < need || (need > 0 && !buffer.mData))
        return false;
    std::memcpy(buffer.mData, mOutput.data(), need);
    std::memmove(mOutput.data(), mOutput.data() + need, mOutputFill - need);
    mOutputFill -= need;
    return true;
}

// Turns one chunk into one chunk of output, half a window late. With n = 8, carried samples c0 to
// c3 and chunk x0 to x7, the windows are c0-c3 x0-x3 and then x0-x7. The output is c0-c3 followed
// by x0-x3, and x4-x7 are carried to the next call.
void CNoiseReduction::ReduceNoise(float *chunk) {
    const int n = mWindowSize;
    const int half = n / 2;
    // First window: the carried half of the previous chunk and this chunk's
    // first half; its overlap with the previous window gives output half 0.
    std::copy_n(mCarried.data(), half, mCurrent);
    std::copy_n(chunk, half, mCurrent + half);
    ProcessWindow(mCurrent);
    for (int j = 0; j < half; ++j)
        mFirstPassOutput[j] = mCurrent[j] + mPrevious[half + j];
    // The window just processed becomes the previous one. The other buffer's falling half has been
    // added to the output, so it may now be overwritten.
    swapWindows();

    // Second window: the chunk itself.
    std::copy_n(chunk, n, mCurrent);
    // Must be saved before the loop below writes the output over the chunk's second half.
    std::copy_n(chunk + half, half, mCarried.data());
    ProcessWindow(mCurrent);
    for (int j = 0; j < half; ++j)
        chunk[half + j] = mCurrent[j] + mPrevious[half + j];
    swapWindows();
    // Held back until now because the second window still needed the chunk's original first half.
    std::copy_n(mFirstPassOutput.data(), half, chunk);
    mCarriedPending = true;
}

void CNoiseReduction::learnChunk(float *chunk) {
    const int n = mWindowSize;
    const int half = n / 2;
    std::copy_n(chunk, n, mCurrent);
    FloatPowerSpectrum(n, mCurrent, mPower.data(), mWorkspace);
    for (int i = 0; i <= half; ++i) {
        // A bin with no power gives minus infinity, and one such value would spoil the whole sum,
        // so it is left out of both the sum and the count.
        const float v = std::log(mPower[i]);
        if (std::isfinite(v)) {
            mLogPowerSum[i] += v;
            mLogPowerSquareSum[i] += v * v;
            mCount[i] += 1;
        }
    }
    // The window as an open gate would leave it, so that reduction resumes
    // with a smooth overlap.
    for (int i = 0; i < n; ++i)
        mCurrent[i] *= mHanning[i];
    swapWindows();

    // The chunk passes unreduced, with the enabled stage's delay.
    std::copy_n(mCarried.data(), half, mFirstPassOutput.data());
    // The order of these copies matters: each source is read before a later copy overwrites it.
    // The result has the same layout as in ReduceNoise, so switching between learning and reducing
    // neither drops nor repeats samples.
    std::copy_n(chunk + half, half, mCarried.data());
    std::copy_n(chunk, half, chunk + half);
    std::copy_n(mFirstPassOutput.data(), half, chunk);
    mCarriedPending = true;
}

// Filters one window in place. The gains live on from window to window, and this runs twice per
// chunk, so the gate moves two steps per chunk.
void CNoiseReduction::ProcessWindow(float *window) {
    const int n = mWindowSize;
    const int half = n / 2;
    // The window is real, so its spectrum is Hermitian: bins 0 to n / 2 hold
    // it all, and the half-size transforms give the same bins as full ones.
    // Bin 0's imaginary slot carries the (real) Nyquist bin.
    float *re = mSpectrumReal.data();
    float *im = mSpectrumImag.data();
    FloatRealFft(n, window, re, im, mWorkspace);

    // The gate looks at the power of the Hanning-shaped window.
    for (int i = 0; i < n; ++i)
        mTimeCopy[i] = window[i] * mHanning[i];
    FloatPowerSpectrum(n, mTimeCopy.data(), mPower.data(), mWorkspace);
    for (int i = 0; i <= half; ++i)
        mLogPower[i] = std::log(mPower[i]);

    UpdateGateGains(mGain.data(), mLogPower.data(), mThreshold.data(), mLevel, half + 1);
    RemoveIsolatedPeaks(mGain.data(), n);

    // The unwindowed spectrum is gated; each bin's mirror n - i follows it.
    re[0] *= mGain[0];
    // With n = 8 the gains cover bins 0 to 4, and this slot takes gain 4; using gain 0 would tie
    // the highest bin to the DC bin's gate.
    im[0] *= mGain[half];
    for (int i = 1; i < half; ++i) {
        re[i] *= mGain[i];
        im[i] *= mGain[i];
    }

    FloatInverseRealFft(n, re, im, window, mWorkspace);
    // The shaping comes after the gating and only once, so the falling half of one window and the
    // rising half of the next add up to about the original level when the gates are open.
    for (int i = 0; i < n; ++i)
        window[i] *= mHanning[i];
}

// Sends out the samples that the half-window delay still holds. It needs the old window size and
// buffers, so callers run it before they change or free them. Clearing the pending mark keeps a
// second call from sending the same samples again.
void CNoiseReduction::flushCarriedHalf() {
    if (!mCarriedPending)
        return;
    // The last window's falling half over the rising half of the unreduced
    // samples: a cross-fade from the reduced stream into the plain one.
    const int half = mWindowSize / 2;
    // mPrevious was already shaped by its own pass; the carried samples are raw, so only they are
    // multiplied here.
    for (int j = 0; j < half; ++j)
        mFirstPassOutput[j] = mPrevious[half + j] + mCarried[j] * mHanning[j];
    appendOutput(mFirstPassOutput.data(), half * sizeof(float));
    mCarriedPending = false;
}

// Clears the thresholds in use along with the sums, so a learned or loaded profile is gone
// afterwards.
void CNoiseReduction::clearStatistics() {
    std::fill(mThreshold.begin(), mThreshold.end(), 0.0f);
    std::fill(mLogPowerSum.begin(), mLogPowerSum.end(), 0.0f);
    std::fill(mLogPowerSquareSum.begin(), mLogPowerSquareSum.end(), 0.0f);
    std::fill(mCount.begin(), mCount.end(), 0);
}

// Chunks are learned from only while the stage is enabled; when it is off they pass by without
// being counted.
void CNoiseReduction::BeginNoiseProfile() {
    std::lock_guard<std::mutex> hold(mLock);
    clearStatistics();
    mLearning = true;
}

void CNoiseReduction::EndNoiseProfile() {
    std::lock_guard<std::mutex> hold(mLock);
    // A bin that never received a finite value gets no number (0 / 0).
    for (int i = 0; i <= mWindowSize / 2; ++i)
        mThreshold[i] = mLogPowerSum[i] / static_cast<float>(mCount[i]);
    mProfileReady = true;
    mLearning = false;
}

void CNoiseReduction::ClearNoiseStatistics() {
    std::lock_guard<std::mutex> hold(mLock);
    clearStatistics();
}

bool CNoiseReduction::IsProfileReady() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mProfileReady;
}

// A longer span is cut at the window size, and a shorter one leaves the remaining thresholds as
// they were.
void CNoiseReduction::SetNoiseThreshold(std::span<const float> values) {
    std::lock_guard<std::mutex> hold(mLock);
    std::copy_n(values.begin(), std::min<size_t>(values.size(), mWindowSize), mThreshold.begin());
}

void CNoiseReduction::GetNoiseThreshold(std::span<float> values) const {
    std::lock_guard<std::mutex> hold(mLock);
    std::copy_n(mThreshold.begin(), std::min<size_t>(values.size(), mWindowSize), values.begin());
}

namespace {

// All of size bytes, or false.
bool writeAll(int fd, const void *data, size_t size) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR)
            continue;
        // A write may take only part of the bytes, so the loop goes on with the rest; a result of
        // zero counts as failure so that it cannot spin forever.
        if (put <= 0)
            return false;
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool readAll(int fd, void *data, size_t size) {
    auto *bytes = static_cast<uint8_t *>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before size bytes were read, which fails the whole read.
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace

// Writes mWindowSize raw floats in the machine's own byte order, with no header. The values are
// copied under the lock and written after it is released, so a slow disk does not hold up the
// audio.
bool CNoiseReduction::SaveNoiseProfile(const std::string &path) const {
    std::vector<float> values;
    {
        std::lock_guard<std::mutex> hold(mLock);
        values.assign(mThreshold.begin(), mThreshold.begin() + mWindowSize);
    }
    // A name of our own beside the file, created exclusively.
    static std::atomic<unsigned> serial{0};
    std::string temporary;
    int fd = -1;
    // Only a name already in use is worth another try, and each try draws a new serial number; any
    // other error ends the save at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = path + ".saving-" + std::to_string(getpid()) + "-" +
                    std::to_string(serial.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    bool saved = writeAll(fd, values.data(), values.size() * sizeof(float)) && ::fsync(fd) == 0;
    // close stands first so that the descriptor is closed even when writing failed, and its own
    // error also counts as a failed save.
    saved = ::close(fd) == 0 && saved;
    saved = saved && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!saved)
        ::unlink(temporary.c_str());
    return saved;
}

// Reads and checks everything into a local array first, so a failed load leaves the present
// thresholds as they were. The lock is not held during the file access, which is why the window
// size is compared again before the values are taken over.
bool CNoiseReduction::LoadNoiseProfile(const std::string &path) {
    size_t count;
    {
        std::lock_guard<std::mutex> hold(mLock);
        count = static_cast<size_t>(mWindowSize);
    }
    // Read access is all a load needs (a profile may sit in a read-only place).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<float> values(count);
    struct stat info;
    // The exact size is the only sign of the window a profile was made for: 2,048 samples need
    // 8,192 bytes, and a longer or shorter file is refused.
    const bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                       static_cast<uint64_t>(info.st_size) == count * sizeof(float) &&
                       readAll(fd, values.data(), count * sizeof(float));
    ::close(fd);
    if (!whole ||
        !std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); }))
        return false;
    std::lock_guard<std::mutex> hold(mLock);
    if (static_cast<size_t>(mWindowSize) != count)
        return false; // the window changed meanwhile: this is not its profile
    std::copy(values.begin(), values.end(), mThreshold.begin());
    mProfileReady = true;
    return true;
}

// A size that is below 4 or not a power of two is ignored. The held half is flushed first, while
// mWindowSize and mHanning still describe the old window.
void CNoiseReduction::SetWindowSize(int n) {
    if (n < 4 || !IsPowerOfTwo(static_cast<unsigned>(n)))
        return;
    std::lock_guard<std::mutex> hold(mLock);
    if (mEnabled)
        flushCarriedHalf();
    for (auto *values : {&mThreshold, &mLogPowerSum, &mLogPowerSquareSum, &mGain})
        growTo(*values, n);
    growTo(mCount, n);
    for (auto *values : {&mChunk, &mTimeCopy, &mSpectrumReal, &mSpectrumImag, &mPower, &mLogPower})
        growTo(*values, n);
    growTo(mFirstPassOutput, n / 2);
    // Work arrays only grow; a smaller window uses the front part of them, and a larger workspace
    // also serves shorter transforms.
    if (mWorkspace.points() < n)
        mWorkspace = FloatFftWorkspace(n);
    mHanning = hanningWindow(n);
    // The input FIFO must hold at least one whole chunk; otherwise PutAudioBufferList would fill
    // it without ever completing one and loop forever.
    growTo(mInput, n * static_cast<int>(sizeof(float)));
    mWindowSize = n;
    if (mEnabled)
        resetOverlap();
}

// One stage for the whole process, built on the first call; the language makes that first call
// sound even when several threads arrive together.
CNoiseReduction &sharedNoiseReduction() {
    static CNoiseReduction stage;
    return stage;
}
