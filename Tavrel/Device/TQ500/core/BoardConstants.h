#pragma once

// The TQ500's board as the chip blocks see it: they branch on these values,
// which are fixed for this device (board type 8, chip revision 0x4002, no
// analogue tuner).

inline constexpr unsigned int Device_getRevID() {
    return 0x4002;
}

inline constexpr unsigned int Device_getBoardType() {
    return 8;
}

inline constexpr unsigned int getAnalogTunerType() {
    return 0;
}
