#pragma once

#include "Platform/usb/io_return.h"

// IOKit's constant name of a driver status for log lines, or nullptr for a
// code outside the table (which also names kUSBLowLatencyIsochTransferKey).
const char *io_strerror(int code);

// io_strerror for a "%s" of a log line: "(null)" for a code outside the
// table, as the system's printf shows a null name.
const char *io_status_name(int code);
