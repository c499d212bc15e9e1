#include "Tavrel/Device/TQ500/io_strerror.h"

const char *io_strerror(int code) {
    if (code == kUSBLowLatencyIsochTransferKey)
        return "kUSBLowLatencyIsochTransferKey";
    return platform::ioReturnName(code);
}
