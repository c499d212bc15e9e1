#pragma once

#include "Platform/usb/io_return.h"

// IOKit's constant name of a driver status for log lines, or nullptr for a
// code outside the table (which also names kUSBLowLatencyIsochTransferKey).
const char *io_strerror(int code);
