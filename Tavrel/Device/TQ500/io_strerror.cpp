/*
 * Names status codes for logging, testing for the in-flight packet marker before asking the
 * platform's table.
 */
#include "Tavrel/Device/TQ500/io_strerror.h"

const char *io_strerror(int code) {
    if (code == kUSBLowLatencyIsochTransferKey)
        return "kUSBLowLatencyIsochTransferKey";
    return platform::ioReturnName(code);
}

const char *io_status_name(int code) {
    const char *name = io_strerror(code);
    return name ? name : "(null)";
}
