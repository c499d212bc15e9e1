/*
 * Gives each status a typed constant and declares the lookup from a value to its name. The
 * constants are inline, so all files that include this header share one definition of each. Apart
 * from success, the codes have their top bit set and are therefore negative as IOReturn, while the
 * in-flight key near the end is positive. A new code also needs a row in the table of
 * io_return.cpp, or ioReturnName() will not know it.
 */
#pragma once

// Status codes of the USB host layer: IOKit's IOReturn values and the USB
// family's error codes, with the numbers IOKit gives them. Every routine of
// the driver returns one of these (0 = success).

#include <cstdint>

using IOReturn = int32_t;

// The only value that means success. The host code tests for equality with it, not for the sign.
inline constexpr IOReturn kIOReturnSuccess = 0;
// Also the status a new IsocFrame starts with, so a descriptor that was neither marked nor
// completed differs from one in flight and from a good packet.
inline constexpr IOReturn kIOReturnInvalid = static_cast<IOReturn>(0xE0000001u);
// The literal is unsigned because it does not fit a positive int32_t; the cast makes the wrap
// explicit. 0xE00002BC becomes -536870212, which is what a decimal print of this code shows.
inline constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xE00002BCu);
inline constexpr IOReturn kIOReturnNoMemory = static_cast<IOReturn>(0xE00002BDu);
inline constexpr IOReturn kIOReturnNoResources = static_cast<IOReturn>(0xE00002BEu);
inline constexpr IOReturn kIOReturnIPCError = static_cast<IOReturn>(0xE00002BFu);
// The libusb host answers this when no attached device matches, when a found device has been
// unplugged since, and when a reset brings it back as another device.
inline constexpr IOReturn kIOReturnNoDevice = static_cast<IOReturn>(0xE00002C0u);
inline constexpr IOReturn kIOReturnNotPrivileged = static_cast<IOReturn>(0xE00002C1u);
// In the libusb host, the answer to a control request on a pipe other than 0 and to an isochronous
// read of zero packets or on a pipe that is not isochronous IN.
inline constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xE00002C2u);
inline constexpr IOReturn kIOReturnLockedRead = static_cast<IOReturn>(0xE00002C3u);
inline constexpr IOReturn kIOReturnLockedWrite = static_cast<IOReturn>(0xE00002C4u);
inline constexpr IOReturn kIOReturnExclusiveAccess = static_cast<IOReturn>(0xE00002C5u);
inline constexpr IOReturn kIOReturnBadMessageID = static_cast<IOReturn>(0xE00002C6u);
inline constexpr IOReturn kIOReturnUnsupported = static_cast<IOReturn>(0xE00002C7u);
inline constexpr IOReturn kIOReturnVMError = static_cast<IOReturn>(0xE00002C8u);
inline constexpr IOReturn kIOReturnInternalError = static_cast<IOReturn>(0xE00002C9u);
inline constexpr IOReturn kIOReturnIOError = static_cast<IOReturn>(0xE00002CAu);
// The number before this one, 0xE00002CB, is left out. The values are fixed by IOKit, so a gap
// must not be closed by renumbering.
inline constexpr IOReturn kIOReturnCannotLock = static_cast<IOReturn>(0xE00002CCu);
// The libusb host checks for an open handle under the device's mutex and returns this when there
// is none.
inline constexpr IOReturn kIOReturnNotOpen = static_cast<IOReturn>(0xE00002CDu);
inline constexpr IOReturn kIOReturnNotReadable = static_cast<IOReturn>(0xE00002CEu);
inline constexpr IOReturn kIOReturnNotWritable = static_cast<IOReturn>(0xE00002CFu);
inline constexpr IOReturn kIOReturnNotAligned = static_cast<IOReturn>(0xE00002D0u);
inline constexpr IOReturn kIOReturnBadMedia = static_cast<IOReturn>(0xE00002D1u);
inline constexpr IOReturn kIOReturnStillOpen = static_cast<IOReturn>(0xE00002D2u);
inline constexpr IOReturn kIOReturnRLDError = static_cast<IOReturn>(0xE00002D3u);
inline constexpr IOReturn kIOReturnDMAError = static_cast<IOReturn>(0xE00002D4u);
inline constexpr IOReturn kIOReturnBusy = static_cast<IOReturn>(0xE00002D5u);
inline constexpr IOReturn kIOReturnTimeout = static_cast<IOReturn>(0xE00002D6u);
inline constexpr IOReturn kIOReturnOffline = static_cast<IOReturn>(0xE00002D7u);
inline constexpr IOReturn kIOReturnNotReady = static_cast<IOReturn>(0xE00002D8u);
inline constexpr IOReturn kIOReturnNotAttached = static_cast<IOReturn>(0xE00002D9u);
inline constexpr IOReturn kIOReturnNoChannels = static_cast<IOReturn>(0xE00002DAu);
inline constexpr IOReturn kIOReturnNoSpace = static_cast<IOReturn>(0xE00002DBu);
// Another gap: 0xE00002DC has no constant here.
inline constexpr IOReturn kIOReturnPortExists = static_cast<IOReturn>(0xE00002DDu);
inline constexpr IOReturn kIOReturnCannotWire = static_cast<IOReturn>(0xE00002DEu);
inline constexpr IOReturn kIOReturnNoInterrupt = static_cast<IOReturn>(0xE00002DFu);
inline constexpr IOReturn kIOReturnNoFrames = static_cast<IOReturn>(0xE00002E0u);
inline constexpr IOReturn kIOReturnMessageTooLarge = static_cast<IOReturn>(0xE00002E1u);
inline constexpr IOReturn kIOReturnNotPermitted = static_cast<IOReturn>(0xE00002E2u);
inline constexpr IOReturn kIOReturnNoPower = static_cast<IOReturn>(0xE00002E3u);
inline constexpr IOReturn kIOReturnNoMedia = static_cast<IOReturn>(0xE00002E4u);
inline constexpr IOReturn kIOReturnUnformattedMedia = static_cast<IOReturn>(0xE00002E5u);
inline constexpr IOReturn kIOReturnUnsupportedMode = static_cast<IOReturn>(0xE00002E6u);
inline constexpr IOReturn kIOReturnUnderrun = static_cast<IOReturn>(0xE00002E7u);
inline constexpr IOReturn kIOReturnOverrun = static_cast<IOReturn>(0xE00002E8u);
inline constexpr IOReturn kIOReturnDeviceError = static_cast<IOReturn>(0xE00002E9u);
inline constexpr IOReturn kIOReturnNoCompletion = static_cast<IOReturn>(0xE00002EAu);
inline constexpr IOReturn kIOReturnAborted = static_cast<IOReturn>(0xE00002EBu);
inline constexpr IOReturn kIOReturnNoBandwidth = static_cast<IOReturn>(0xE00002ECu);
inline constexpr IOReturn kIOReturnNotResponding = static_cast<IOReturn>(0xE00002EDu);
inline constexpr IOReturn kIOReturnIsoTooOld = static_cast<IOReturn>(0xE00002EEu);
inline constexpr IOReturn kIOReturnIsoTooNew = static_cast<IOReturn>(0xE00002EFu);
inline constexpr IOReturn kIOReturnNotFound = static_cast<IOReturn>(0xE00002F0u);
// The USB family's codes start here. Bit 14 (0x4000) is set in them and clear in the general codes
// above, which keeps the two groups apart.
inline constexpr IOReturn kIOUSBCRCErr = static_cast<IOReturn>(0xE0004001u);
inline constexpr IOReturn kIOUSBBitstufErr = static_cast<IOReturn>(0xE0004002u);
inline constexpr IOReturn kIOUSBDataToggleErr = static_cast<IOReturn>(0xE0004003u);
inline constexpr IOReturn kIOUSBPIDCheckErr = static_cast<IOReturn>(0xE0004006u);
inline constexpr IOReturn kIOUSBWrongPIDErr = static_cast<IOReturn>(0xE0004007u);
inline constexpr IOReturn kIOUSBReserved1Err = static_cast<IOReturn>(0xE000400Au);
inline constexpr IOReturn kIOUSBReserved2Err = static_cast<IOReturn>(0xE000400Bu);
inline constexpr IOReturn kIOUSBBufferOverrunErr = static_cast<IOReturn>(0xE000400Cu);
inline constexpr IOReturn kIOUSBBufferUnderrunErr = static_cast<IOReturn>(0xE000400Du);
inline constexpr IOReturn kIOUSBNotSent1Err = static_cast<IOReturn>(0xE000400Eu);
inline constexpr IOReturn kIOUSBNotSent2Err = static_cast<IOReturn>(0xE000400Fu);
inline constexpr IOReturn kIOUSBLinkErr = static_cast<IOReturn>(0xE0004010u);
inline constexpr IOReturn kIOUSBDeviceNotHighSpeed = static_cast<IOReturn>(0xE0004049u);
inline constexpr IOReturn kIOUSBSyncRequestOnWLThread = static_cast<IOReturn>(0xE000404Au);
inline constexpr IOReturn kIOUSBHighSpeedSplitError = static_cast<IOReturn>(0xE000404Bu);
inline constexpr IOReturn kIOUSBLowLatencyFrameListNotPreviouslyAllocated =
    static_cast<IOReturn>(0xE000404Cu);
inline constexpr IOReturn kIOUSBLowLatencyBufferNotPreviouslyAllocated =
    static_cast<IOReturn>(0xE000404Du);
// The libusb host starts its descriptor search with this value and keeps it when no setting has
// the wanted interface and alternate number.
inline constexpr IOReturn kIOUSBInterfaceNotFound = static_cast<IOReturn>(0xE000404Eu);
inline constexpr IOReturn kIOUSBPipeStalled = static_cast<IOReturn>(0xE000404Fu);
inline constexpr IOReturn kIOUSBTransactionReturned = static_cast<IOReturn>(0xE0004050u);
inline constexpr IOReturn kIOUSBTransactionTimeout = static_cast<IOReturn>(0xE0004051u);
// Stands for libusb's NOT_FOUND when a configuration descriptor is asked for: the index does not
// exist, or the device has no active configuration.
inline constexpr IOReturn kIOUSBConfigNotFound = static_cast<IOReturn>(0xE0004056u);
inline constexpr IOReturn kIOUSBEndpointNotFound = static_cast<IOReturn>(0xE0004057u);
inline constexpr IOReturn kIOUSBNotEnoughPowerErr = static_cast<IOReturn>(0xE000405Du);
inline constexpr IOReturn kIOUSBNotEnoughPipesErr = static_cast<IOReturn>(0xE000405Eu);
// An isochronous read gets this when its interface has no valid event source to post the
// completion to.
inline constexpr IOReturn kIOUSBNoAsyncPortErr = static_cast<IOReturn>(0xE000405Fu);
inline constexpr IOReturn kIOUSBTooManyPipesErr = static_cast<IOReturn>(0xE0004060u);
// For a pipe number past the endpoints of the current alternate setting: with two endpoints, pipes
// 1 and 2 exist and 3 gets this code.
inline constexpr IOReturn kIOUSBUnknownPipeErr = static_cast<IOReturn>(0xE0004061u);

// Written into every isochronous packet descriptor's status before a read;
// the host layer replaces it when the packet completes (the characters 'llit').
inline constexpr IOReturn kUSBLowLatencyIsochTransferKey = 0x6C6C6974;

namespace platform {

// IOKit's constant name of a common IOReturn code or USB family error code,
// or nullptr for any other value.
const char *ioReturnName(IOReturn code);

} // namespace platform
