#pragma once

// A TQ500 whose sound the test delivers itself, standing in for the device
// behind the recorder's TQ500 adapter: the known device classes are
// replaced by one fake class that hands out the device while one is set
// (FakeTQ500Classes), counting the objects it gave.

#include "Tavrel/Device/RKDevice.h"

#include <memory>
#include <optional>
#include <vector>

namespace testing_support {

class FakeTQ500Device final : public RKDevice {
public:
    int startPlayback() override {
        ++starts;
        return 0;
    }
    int stopPlayback() override {
        ++stops;
        return 0;
    }
    int setFormat(int format) override {
        this->format = format;
        return 0;
    }
    int getResolutionX(unsigned long *, unsigned long *) override { return 0; }
    int getBufs(unsigned char **, unsigned long *, unsigned long *) override { return 0; }
    int getFrame(unsigned long *) override { return 0; }
    void setAudioHook(AudioHook fn, void *ctx) override {
        hook = fn;
        context = ctx;
    }
    // The session's end as the test sets it: none while it runs.
    bool sessionEnded(IOReturn *status) override {
        if (!ended)
            return false;
        *status = *ended;
        return true;
    }

    // One block of interleaved stereo 16-bit samples, on the caller's thread.
    void deliver(const std::vector<short> &samples) {
        if (hook)
            hook(context, this, samples.data(), samples.size() / 2, 2);
    }

    int starts = 0, stops = 0, format = -1;
    AudioHook hook = nullptr;
    void *context = nullptr;
    std::optional<IOReturn> ended;
};

// The known device classes for the object's lifetime: one that hands out
// `device` while it is set.
class FakeTQ500Classes {
public:
    FakeTQ500Classes() : mClasses({{"fake", &connected, &attached}}) {
        sDevice.reset();
        sAttached = 0;
    }
    ~FakeTQ500Classes() { sDevice.reset(); }
    FakeTQ500Classes(const FakeTQ500Classes &) = delete;
    FakeTQ500Classes &operator=(const FakeTQ500Classes &) = delete;

    // Plugs a new device in and returns it.
    std::shared_ptr<FakeTQ500Device> plug() {
        return sDevice = std::make_shared<FakeTQ500Device>();
    }
    void unplug() { sDevice.reset(); }
    const std::shared_ptr<FakeTQ500Device> &device() const { return sDevice; }
    // Device objects handed out so far.
    int attachedCount() const { return sAttached; }

private:
    static bool connected() { return sDevice != nullptr; }
    static RKDeviceRef attached() {
        if (sDevice)
            ++sAttached;
        return sDevice;
    }
    static inline std::shared_ptr<FakeTQ500Device> sDevice;
    static inline int sAttached = 0;
    ScopedDeviceClasses mClasses;
};

} // namespace testing_support
