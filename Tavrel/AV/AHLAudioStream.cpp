/*
 * Wraps a stream id and asks the platform hardware for the format anew at each basicDescription
 * call, so nothing is cached and a format change shows up on the next call.
 */
#include "Tavrel/AV/AHLAudioStream.h"

#include "Tavrel/AV/AHLAudioLog.h"

#include <cstdio>
#include <memory>

AHLAudioStream::AHLAudioStream(platform::AudioStreamID streamID) : _streamID(streamID) {}

std::shared_ptr<AHLAudioStream> AHLAudioStream::initWithStreamID(platform::AudioStreamID streamID) {
    return std::make_shared<AHLAudioStream>(streamID);
}

AudioStreamBasicDescription AHLAudioStream::basicDescription() const {
    platform::AudioHardware &hardware = platform::audioHardware();
    AudioStreamBasicDescription format;
    if (AHL_CHECK("AHLAudioStream::basicDescription",
                  hardware.getStreamVirtualFormat(_streamID, format)) != 0)
        format = {};
    return format;
}

std::string AHLAudioStream::description() const {
    char text[96];
    // snprintf cuts the text at 95 characters plus the terminator.
    snprintf(text, sizeof text, "<AHLAudioStream %p: %ld>", static_cast<const void *>(this),
             static_cast<long>(_streamID));
    return text;
}
