#pragma once

// A time (hours, minutes, seconds) with the stepper's value beside it.
// Plain data; any thread that owns it.

#include <cstdint>

namespace sondel {

class TimeStepperObject {
public:
    int32_t stepperValue = 0;

    int32_t hour() const { return mHour; }
    void setHour(int32_t hour) { mHour = hour; }
    int32_t minute() const { return mMinute; }
    void setMinute(int32_t minute) { mMinute = minute; }
    int32_t second() const { return mSecond; }
    void setSecond(int32_t second) { mSecond = second; }

private:
    int32_t mHour = 0;
    int32_t mMinute = 0;
    int32_t mSecond = 0;
};

} // namespace sondel
