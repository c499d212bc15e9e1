/*
 * Maps a numeric status back to the spelling of its constant. The pairs sit in one compile-time
 * table, and the lookup walks it from the top until a value matches. Nothing is allocated or
 * changed at run time, so the lookup needs no lock and no set-up call. The table repeats by hand
 * the constants of io_return.h: one added there but not here still compiles, and the lookup then
 * answers nullptr for it.
 */
#include "Platform/usb/io_return.h"

#include <iterator>

namespace platform {

namespace {

// One row of the table. The name points at a string literal, which lives as long as the program,
// so a row owns nothing.
struct NamedCode {
    IOReturn code;
    const char *name;
};

// Each row writes its constant twice, as value and as text. The compiler checks only the first, so
// a misspelt string would go unnoticed. The lookup does not depend on the order of the rows.
// kUSBLowLatencyIsochTransferKey has no row, so a packet still in flight gets nullptr.
constexpr NamedCode kNames[] = {
    {kIOReturnSuccess, "kIOReturnSuccess"},
    {kIOReturnInvalid, "kIOReturnInvalid"},
    {kIOReturnError, "kIOReturnError"},
    {kIOReturnNoMemory, "kIOReturnNoMemory"},
    {kIOReturnNoResources, "kIOReturnNoResources"},
    {kIOReturnIPCError, "kIOReturnIPCError"},
    {kIOReturnNoDevice, "kIOReturnNoDevice"},
    {kIOReturnNotPrivileged, "kIOReturnNotPrivileged"},
    {kIOReturnBadArgument, "kIOReturnBadArgument"},
    {kIOReturnLockedRead, "kIOReturnLockedRead"},
    {kIOReturnLockedWrite, "kIOReturnLockedWrite"},
    {kIOReturnExclusiveAccess, "kIOReturnExclusiveAccess"},
    {kIOReturnBadMessageID, "kIOReturnBadMessageID"},
    {kIOReturnUnsupported, "kIOReturnUnsupported"},
    {kIOReturnVMError, "kIOReturnVMError"},
    {kIOReturnInternalError, "kIOReturnInternalError"},
    {kIOReturnIOError, "kIOReturnIOError"},
    {kIOReturnCannotLock, "kIOReturnCannotLock"},
    {kIOReturnNotOpen, "kIOReturnNotOpen"},
    {kIOReturnNotReadable, "kIOReturnNotReadable"},
    {kIOReturnNotWritable, "kIOReturnNotWritable"},
    {kIOReturnNotAligned, "kIOReturnNotAligned"},
    {kIOReturnBadMedia, "kIOReturnBadMedia"},
    {kIOReturnStillOpen, "kIOReturnStillOpen"},
    {kIOReturnRLDError, "kIOReturnRLDError"},
    {kIOReturnDMAError, "kIOReturnDMAError"},
    {kIOReturnBusy, "kIOReturnBusy"},
    {kIOReturnTimeout, "kIOReturnTimeout"},
    {kIOReturnOffline, "kIOReturnOffline"},
    {kIOReturnNotReady, "kIOReturnNotReady"},
    {kIOReturnNotAttached, "kIOReturnNotAttached"},
    {kIOReturnNoChannels, "kIOReturnNoChannels"},
    {kIOReturnNoSpace, "kIOReturnNoSpace"},
    {kIOReturnPortExists, "kIOReturnPortExists"},
    {kIOReturnCannotWire, "kIOReturnCannotWire"},
    {kIOReturnNoInterrupt, "kIOReturnNoInterrupt"},
    {kIOReturnNoFrames, "kIOReturnNoFrames"},
    {kIOReturnMessageTooLarge, "kIOReturnMessageTooLarge"},
    {kIOReturnNotPermitted, "kIOReturnNotPermitted"},
    {kIOReturnNoPower, "kIOReturnNoPower"},
    {kIOReturnNoMedia, "kIOReturnNoMedia"},
    {kIOReturnUnformattedMedia, "kIOReturnUnformattedMedia"},
    {kIOReturnUnsupportedMode, "kIOReturnUnsupportedMode"},
    {kIOReturnUnderrun, "kIOReturnUnderrun"},
    {kIOReturnOverrun, "kIOReturnOverrun"},
    {kIOReturnDeviceError, "kIOReturnDeviceError"},
    {kIOReturnNoCompletion, "kIOReturnNoCompletion"},
    {kIOReturnAborted, "kIOReturnAborted"},
    {kIOReturnNoBandwidth, "kIOReturnNoBandwidth"},
    {kIOReturnNotResponding, "kIOReturnNotResponding"},
    {kIOReturnIsoTooOld, "kIOReturnIsoTooOld"},
    {kIOReturnIsoTooNew, "kIOReturnIsoTooNew"},
    {kIOReturnNotFound, "kIOReturnNotFound"},
    {kIOUSBCRCErr, "kIOUSBCRCErr"},
    {kIOUSBBitstufErr, "kIOUSBBitstufErr"},
    {kIOUSBDataToggleErr, "kIOUSBDataToggleErr"},
    {kIOUSBPIDCheckErr, "kIOUSBPIDCheckErr"},
    {kIOUSBWrongPIDErr, "kIOUSBWrongPIDErr"},
    {kIOUSBReserved1Err, "kIOUSBReserved1Err"},
    {kIOUSBReserved2Err, "kIOUSBReserved2Err"},
    {kIOUSBBufferOverrunErr, "kIOUSBBufferOverrunErr"},
    {kIOUSBBufferUnderrunErr, "kIOUSBBufferUnderrunErr"},
    {kIOUSBNotSent1Err, "kIOUSBNotSent1Err"},
    {kIOUSBNotSent2Err, "kIOUSBNotSent2Err"},
    {kIOUSBLinkErr, "kIOUSBLinkErr"},
    {kIOUSBDeviceNotHighSpeed, "kIOUSBDeviceNotHighSpeed"},
    {kIOUSBSyncRequestOnWLThread, "kIOUSBSyncRequestOnWLThread"},
    {kIOUSBHighSpeedSplitError, "kIOUSBHighSpeedSplitError"},
    {kIOUSBLowLatencyFrameListNotPreviouslyAllocated,
     "kIOUSBLowLatencyFrameListNotPreviouslyAllocated"},
    {kIOUSBLowLatencyBufferNotPreviouslyAllocated, "kIOUSBLowLatencyBufferNotPreviouslyAllocated"},
    {kIOUSBInterfaceNotFound, "kIOUSBInterfaceNotFound"},
    {kIOUSBPipeStalled, "kIOUSBPipeStalled"},
    {kIOUSBTransactionReturned, "kIOUSBTransactionReturned"},
    {kIOUSBTransactionTimeout, "kIOUSBTransactionTimeout"},
    {kIOUSBConfigNotFound, "kIOUSBConfigNotFound"},
    {kIOUSBEndpointNotFound, "kIOUSBEndpointNotFound"},
    {kIOUSBNotEnoughPowerErr, "kIOUSBNotEnoughPowerErr"},
    {kIOUSBNotEnoughPipesErr, "kIOUSBNotEnoughPipesErr"},
    {kIOUSBNoAsyncPortErr, "kIOUSBNoAsyncPortErr"},
    {kIOUSBTooManyPipesErr, "kIOUSBTooManyPipesErr"},
    {kIOUSBUnknownPipeErr, "kIOUSBUnknownPipeErr"},
};

} // namespace

// The result points into static storage and must not be freed. For example, 0xE00002C0 gives
// "kIOReturnNoDevice", while 0xE00002CB, a number no row uses, gives nullptr.
const char *ioReturnName(IOReturn code) {
    for (const NamedCode &entry : kNames) {
        // The whole 32-bit value has to match: 0xE0000001 and 0xE0004001 end in the same digits
        // but are different rows.
        if (entry.code == code)
            return entry.name;
    }
    // Reached only after every row was compared. A caller that prints the result must test for
    // nullptr first and can fall back to the number.
    return nullptr;
}

} // namespace platform
