#pragma once

// Readable names of platform status codes and audio format fields for log
// lines. Every function answers: a code without a name gets a fallback text.

#include "Platform/audio/stream_format.h"
#include "Platform/usb/io_return.h"

#include <cstdint>
#include <string>

using OSStatus = int32_t;
using CVReturn = int32_t;

std::string AHLOSStatusToString(OSStatus status);
std::string AHLIOKitErrorToString(IOReturn status);
std::string AHLCVReturnToString(CVReturn status);
std::string AHLOpenGLErrorToString(unsigned int error);
std::string AHLErrnoToString(int error);
std::string AHLAudioFormatIDToString(AudioFormatID format);
std::string AHLAudioFormatFlagsToString(AudioFormatFlags flags);
std::string AHLAudioStreamBasicDescriptionToString(AudioStreamBasicDescription description);

// The four bytes of a four-character code, most significant first, read as
// Mac OS Roman text (as the platform renders an OSType).
std::string fourCharCodeText(uint32_t code);
