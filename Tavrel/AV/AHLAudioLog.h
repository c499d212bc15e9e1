#pragma once

// The log of the audio device layer. A failing platform call becomes one
// line: the operation, ":", the line of the call site, a blank, the text of
// the call as written, ": " and the name of the status. Tavrel writes these
// lines to the program log; a program may send them elsewhere.

#include "Platform/audio/audio_hardware.h"

#include <string>

using AHLLogFunction = void (*)(const char *line);

// nullptr restores the program log. Set before the layer is first used.
void AHLSetLogFunction(AHLLogFunction function);

// Writes one line through the layer's log function. Any thread.
void AHLLogLine(const char *line);

// Logs the failed call (status not 0) and hands the status back.
OSStatus AHLCheckStatus(OSStatus status, const char *operation, int line, const char *call);

// Runs a platform call and logs it when it fails: AHL_CHECK("op", hw.x(y)).
#define AHL_CHECK(operation, call) AHLCheckStatus((call), (operation), __LINE__, #call)
